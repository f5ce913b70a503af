// The sidebar handle's texts, in one place.
export const RESIZER_TEXTS = {
  label: 'Resize sidebar',
  tooltip: 'Drag to resize · double-click to reset',
} as const;
