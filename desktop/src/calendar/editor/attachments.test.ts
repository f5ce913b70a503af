import { describe, expect, it } from 'vitest';
import { isServiceFile } from './attachments';

describe('files the service keeps', () => {
  it('are only its own download path with an id the service hands out', () => {
    const id = '0123456789abcdef0123456789abcdef';
    expect(isServiceFile(`/api/attachments/${id}`)).toBe(true);
    for (const other of [
      `https://drive.google.com/api/attachments/${id}`,
      `/api/attachments/${id}/../../auth/v1/user`,
      `/api/attachments/${id.toUpperCase()}`,
      `//evil.example/api/attachments/${id}`,
      '/api/attachments/',
    ]) {
      expect(isServiceFile(other)).toBe(false);
    }
  });
});
