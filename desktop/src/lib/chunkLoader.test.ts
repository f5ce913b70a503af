import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createChunkLoader } from './chunkLoader';

const base = document.baseURI;
const abs = (path: string) => new URL(path, base).href;

function addedLinks(): HTMLLinkElement[] {
  return Array.from(document.head.querySelectorAll<HTMLLinkElement>('link')).filter(
    (link) => !link.hasAttribute('data-fixture'),
  );
}

function linkFor(path: string): HTMLLinkElement {
  const link = addedLinks().find((candidate) => candidate.href === abs(path));
  if (!link) throw new Error(`no link for ${path}`);
  return link;
}

beforeEach(() => {
  document.head.innerHTML = '';
});

describe('createChunkLoader', () => {
  it('waits for the style sheet, preloads the script, then imports', async () => {
    const loader = createChunkLoader();
    const load = vi.fn(async () => ({ Manager: 'manager' }));
    const result = loader.loadChunk({ files: ['/assets/booking.css', '/assets/booking.js'], load });

    const sheet = linkFor('/assets/booking.css');
    const script = linkFor('/assets/booking.js');
    expect(sheet.rel).toBe('stylesheet');
    expect(script.rel).toBe('modulepreload');
    expect(script.as).toBe('script');
    for (const link of [sheet, script]) expect(link.getAttribute('crossorigin')).toBe('');

    await Promise.resolve();
    expect(load).not.toHaveBeenCalled();
    sheet.dispatchEvent(new Event('load'));
    await expect(result).resolves.toEqual({ Manager: 'manager' });
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('fails without importing when a style sheet cannot be loaded', async () => {
    const loader = createChunkLoader();
    const load = vi.fn(async () => 'never');
    const result = loader.loadChunk({ files: ['/assets/booking.css', '/assets/booking.js'], load });
    linkFor('/assets/booking.css').dispatchEvent(new Event('error'));
    await expect(result).rejects.toThrow(`Unable to preload CSS for ${abs('/assets/booking.css')}`);
    expect(load).not.toHaveBeenCalled();
  });

  it('passes on the import’s own error', async () => {
    const loader = createChunkLoader();
    const failure = new TypeError('Failed to fetch dynamically imported module');
    await expect(loader.loadChunk({ files: ['/assets/booking.js'], load: () => Promise.reject(failure) })).rejects.toBe(
      failure,
    );
  });

  it('requests each file once per page', async () => {
    const loader = createChunkLoader();
    const first = loader.loadChunk({ files: ['/assets/booking.css', '/assets/booking.js'], load: async () => 1 });
    linkFor('/assets/booking.css').dispatchEvent(new Event('load'));
    await first;
    await expect(
      loader.loadChunk({
        files: ['/assets/booking.css', './assets/booking.js', '/assets/slots.js'],
        load: async () => 2,
      }),
    ).resolves.toBe(2);
    expect(addedLinks().map((link) => link.href)).toEqual([
      abs('/assets/booking.css'),
      abs('/assets/booking.js'),
      abs('/assets/slots.js'),
    ]);
  });

  it('skips files the document already links, comparing style sheets only with style-sheet links', async () => {
    document.head.innerHTML = `
      <link data-fixture rel="preload" as="style" href="/assets/booking.css">
      <link data-fixture rel="preload" as="script" href="/assets/booking.js">
      <link data-fixture rel="stylesheet" href="/assets/shared.css">`;
    const loader = createChunkLoader();
    const result = loader.loadChunk({
      files: ['/assets/booking.css', '/assets/booking.js', '/assets/shared.css'],
      load: async () => 'ok',
    });
    // Only a style-sheet link counts for a style sheet, so the preload hint
    // does not stand in for it; any link counts for a script.
    expect(addedLinks().map((link) => `${link.rel} ${link.href}`)).toEqual([
      `stylesheet ${abs('/assets/booking.css')}`,
    ]);
    linkFor('/assets/booking.css').dispatchEvent(new Event('load'));
    await expect(result).resolves.toBe('ok');
  });

  it('gives every link the page’s CSP nonce', async () => {
    document.head.innerHTML = '<meta data-fixture property="csp-nonce" nonce="r4nd0m">';
    const loader = createChunkLoader();
    const result = loader.loadChunk({ files: ['/assets/booking.css', '/assets/booking.js'], load: async () => 'ok' });
    expect(addedLinks().map((link) => link.getAttribute('nonce'))).toEqual(['r4nd0m', 'r4nd0m']);
    linkFor('/assets/booking.css').dispatchEvent(new Event('load'));
    await result;
  });
});
