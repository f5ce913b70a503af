// The app icon chooser: four designs in a light and a dark colourway, and the
// way back to the bundled icon. The shell keeps the choice.
import { useEffect, useState } from 'react';
import type { AppIconController } from './appIcon';
import { IconPreview, type Colourway, type Motif } from './iconPreview';
import { MOTIF_LABELS, SETTINGS_TEXTS, iconButtonLabel } from './texts';

const MOTIFS: Motif[] = ['flight', 'sunrise', 'bird', 'today'];
const PREVIEW_RENEWAL_MS = 60_000;

export interface IconChooserProps {
  controller: AppIconController;
  /** The desktop shows launchers' icons rather than a running program's (GNOME on Wayland). */
  windowIconIgnored?: boolean;
}

export function IconChooser({ controller, windowIconIgnored = false }: IconChooserProps) {
  const [ignored, setIgnored] = useState(windowIconIgnored);
  const [selected, setSelected] = useState('default');
  const [busy, setBusy] = useState(true);
  const [message, setMessage] = useState('');
  const [date, setDate] = useState(() => new Date());

  useEffect(() => {
    let live = true;
    controller.get().then(
      (id) => {
        if (!live) return;
        setSelected(id);
        setBusy(false);
      },
      () => {
        if (!live) return;
        setMessage(SETTINGS_TEXTS.iconReadFailed);
        setBusy(false);
      },
    );
    controller.shown?.().then(
      (shown) => {
        if (live && !shown) setIgnored(true);
      },
      // An older shell without the question: the icon is taken to be shown.
      () => {},
    );
    const timer = setInterval(() => setDate(new Date()), PREVIEW_RENEWAL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [controller]);

  const choose = async (id: string) => {
    setBusy(true);
    setMessage('');
    try {
      await controller.set(id);
      setSelected(id);
    } catch {
      setMessage(SETTINGS_TEXTS.iconSetFailed);
    } finally {
      setBusy(false);
    }
  };

  const group = (colourway: Colourway) => (
    <fieldset>
      <legend>{colourway === 'light' ? SETTINGS_TEXTS.light : SETTINGS_TEXTS.dark}</legend>
      <div className="plumdial-icon-grid">
        {MOTIFS.map((motif) => {
          const id = `${motif}-${colourway}`;
          return (
            <button
              key={id}
              type="button"
              aria-label={iconButtonLabel(motif, colourway)}
              aria-pressed={selected === id}
              disabled={busy}
              onClick={() => void choose(id)}
            >
              <IconPreview motif={motif} colourway={colourway} date={date} />
              <span>{MOTIF_LABELS[motif]}</span>
            </button>
          );
        })}
      </div>
    </fieldset>
  );

  return (
    <section className="plumdial-icon-preferences">
      <h3>{SETTINGS_TEXTS.iconHeading}</h3>
      <p>{SETTINGS_TEXTS.iconText}</p>
      {ignored && <p className="settings-note">{SETTINGS_TEXTS.iconIgnored}</p>}
      {group('light')}
      {group('dark')}
      <button
        type="button"
        className="plumdial-icon-reset"
        disabled={busy || selected === 'default'}
        onClick={() => void choose('default')}
      >
        {SETTINGS_TEXTS.restoreIcon}
      </button>
      {message && <p role="status">{message}</p>}
    </section>
  );
}
