import { render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

import { ConnectionsPanel } from './ConnectionsPanel';

describe('the connected accounts list', () => {
  it('lists connected accounts, not the calendar every user has on this device', () => {
    render(
      <ConnectionsPanel
        accounts={[
          { id: 'local:0b7c', email: 'ann@example.com' },
          { id: 'apple:5d1e', email: 'ann@icloud.com' },
        ]}
        removingId={null}
        onRemove={vi.fn()}
        appleConnect={null}
        status=""
      />,
    );
    expect(
      screen.getAllByRole('button', { name: /^Remove / }).map((button) => button.getAttribute('aria-label')),
    ).toEqual(['Remove ann@icloud.com']);
    expect(screen.queryByText('ann@example.com')).toBeNull();
  });
});
