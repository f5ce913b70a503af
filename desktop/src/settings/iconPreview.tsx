// The previews of the application icon's designs: the shapes, coordinates and
// colours the shell draws them with, on the same 128 × 128 canvas.
const PALETTES = {
  light: {
    background: '#F4F3E8',
    border: '#E2E4D5',
    accent: '#314538',
    secondary: '#82966D',
    flightDisc: '#E6EBDB',
    sun: '#E1B984',
    beak: '#D4A668',
    featherLine: '#F4F3E8',
    todayCard: '#FFFEF4',
    todayMonthText: '#FFFEF4',
  },
  dark: {
    background: '#1C2924',
    border: '#3B4D40',
    accent: '#F2F1DF',
    secondary: '#B9CFA8',
    flightDisc: '#26382F',
    sun: '#D5B88A',
    beak: '#D5B88A',
    featherLine: '#23352B',
    todayCard: '#293D31',
    todayMonthText: '#23352B',
  },
} as const;

export type Colourway = keyof typeof PALETTES;
export type Motif = 'flight' | 'sunrise' | 'bird' | 'today';

const MONTHS = ['JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN', 'JUL', 'AUG', 'SEP', 'OCT', 'NOV', 'DEC'];
const FONT = 'system-ui, -apple-system, sans-serif';

export function IconPreview({ motif, colourway, date }: { motif: Motif; colourway: Colourway; date: Date }) {
  const p = PALETTES[colourway];
  const line = { fill: 'none', strokeLinecap: 'round', strokeLinejoin: 'round' } as const;
  return (
    <svg viewBox="0 0 128 128" width="64" height="64" aria-hidden="true" focusable="false">
      <rect x="4" y="4" width="120" height="120" rx="29" fill={p.background} />
      <rect x="5" y="5" width="118" height="118" rx="28" fill="none" stroke={p.border} />
      {motif === 'flight' && (
        <>
          <circle cx="64" cy="64" r="43" fill={p.flightDisc} />
          <path
            d="M31 59 L97 34 L74 99 L57 73 Z M57 73 L97 34 M57 73 L55 90 L65 84"
            stroke={p.accent}
            strokeWidth="5"
            {...line}
          />
        </>
      )}
      {motif === 'sunrise' && (
        <>
          <circle cx="64" cy="57" r="25" fill={p.sun} />
          <path
            d="M23 84 C36 68 50 68 64 81 C78 94 92 94 105 78 M23 98 C36 82 50 82 64 95 C78 108 92 108 105 92"
            stroke={p.accent}
            strokeWidth="6"
            {...line}
          />
          <path d="M64 20 L64 14 M31 30 L26 25 M97 30 L102 25" stroke={p.secondary} strokeWidth="4" {...line} />
        </>
      )}
      {motif === 'bird' && (
        <>
          <path d="M48 92 L48 104 L57 104 M74 92 L71 104 L80 104" stroke={p.accent} strokeWidth="3.5" {...line} />
          <path
            d="M88 51 C93 39 84 26 72 27 C61 28 56 40 57 51 C49 47 40 51 36 60 L22 50 L26 68 L17 62 C23 83 40 98 62 97 C82 96 95 81 93 63 C92 59 90 55 88 51 Z"
            fill={p.accent}
          />
          <path d="M71 30 C66 27 65 22 67 18 C77 20 81 26 76 32 Z" fill={p.accent} />
          <path
            d="M92 47 L106 53 L93 60 Z"
            fill={p.beak}
            stroke={p.beak}
            strokeWidth="2"
            strokeLinejoin="round"
            strokeLinecap="round"
          />
          <path d="M61 54 C45 50 35 62 41 77 C45 89 64 91 75 80 C61 83 53 70 61 54 Z" fill={p.secondary} />
          <path d="M51 61 L51 71 L58 75" stroke={p.featherLine} strokeWidth="3" {...line} />
          <circle cx="80" cy="42" r="3.2" fill={p.background} />
        </>
      )}
      {motif === 'today' && (
        <>
          <rect x="22" y="22" width="84" height="84" rx="17" fill={p.todayCard} />
          <path d="M22 39 Q22 22 39 22 H89 Q106 22 106 39 V47 H22 Z" fill={p.secondary} />
          <text
            x="64"
            y="39"
            textAnchor="middle"
            fontFamily={FONT}
            fontSize="12"
            fontWeight="700"
            fill={p.todayMonthText}
          >
            {MONTHS[date.getMonth()]}
          </text>
          <text x="64" y="91" textAnchor="middle" fontFamily={FONT} fontSize="44" fontWeight="650" fill={p.accent}>
            {date.getDate()}
          </text>
        </>
      )}
    </svg>
  );
}
