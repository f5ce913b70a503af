// Runs before the page is first drawn (a blocking script in the head): the
// stored appearance is set on the root element at once, so the first frame
// already has the right colours. The app's AppearanceStore takes over from
// here and follows every later change; this file only mirrors its reading of
// the stored value (src/settings/appearance.ts).
/* global window, document */
(function () {
  var choice = 'system';
  try {
    var stored = window.localStorage.getItem('venna:appearance:v1');
    if (stored === 'light' || stored === 'dark' || stored === 'black') choice = stored;
  } catch {
    // Storage refused: the system's scheme decides, as for no stored choice.
  }
  if (choice === 'system') {
    var dark = window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches;
    choice = dark ? 'dark' : 'light';
  }
  document.documentElement.setAttribute('data-appearance', choice);
})();
