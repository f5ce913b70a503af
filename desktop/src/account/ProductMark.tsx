// The Plumdial mark: a paper airplane on a plum tile.
export function ProductMark({ size = 40, className }: { size?: number; className?: string }) {
  return (
    <svg className={className} width={size} height={size} viewBox="0 0 40 40" aria-hidden="true" focusable="false">
      <defs>
        <linearGradient id="plumdial-mark-tile" x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor="#8a5cc4" />
          <stop offset="1" stopColor="#5b3a8e" />
        </linearGradient>
      </defs>
      <rect width="40" height="40" rx="11" fill="url(#plumdial-mark-tile)" />
      <path d="M8.5 19.2 31 10.2l-6.6 20.4-5.7-7.1z" fill="#ffffff" />
      <path d="M18.7 23.5 31 10.2 17.4 21.4z" fill="#e4d6f5" />
      <path d="m18.7 23.5-.3 6.1 2.9-3z" fill="#cdb6ec" />
    </svg>
  );
}
