// A panel that opens and closes by height and opacity. Closed, it is hidden
// from assistive technology and nothing inside it can take the focus.
import type { ReactNode } from 'react';

export interface CollapsibleProps {
  id: string;
  open: boolean;
  label: string;
  children: ReactNode;
}

export function Collapsible({ id, open, label, children }: CollapsibleProps) {
  return (
    <div
      id={id}
      role="region"
      aria-label={label}
      className="editor-collapsible"
      data-open={open}
      aria-hidden={!open}
      inert={!open}
    >
      <div className="editor-collapsible-inner">{children}</div>
    </div>
  );
}
