// Reads the addresses that open the app: the sign-in callback and the Google
// connection callback. Pure, so every shape of link can be tested directly.

export type DeepLink =
  | { kind: 'google-connected'; status: string | null; code: string | null; flow: string | null }
  | { kind: 'callback'; code: string | null; interrupted: boolean }
  | { kind: 'other' };

/**
 * Classifies one opened URL. Throws when the text is not a URL at all, which
 * the caller reports like a failed sign-in.
 */
export function readDeepLink(text: string, scheme: string): DeepLink {
  const url = new URL(text);
  // The parser lower-cases the scheme; the host of a non-web scheme keeps its case.
  if (url.protocol !== `${scheme.toLowerCase()}:` || url.host !== 'auth') return { kind: 'other' };
  if (url.pathname === '/google-connected') {
    // A consent Google agreed to comes back with a one-time code for the app
    // that started it (and `flow`, which of its consents); a refusal with `status`.
    const { searchParams } = url;
    return {
      kind: 'google-connected',
      status: searchParams.get('status'),
      code: searchParams.get('code'),
      flow: searchParams.get('flow'),
    };
  }
  if (url.pathname !== '/callback') return { kind: 'other' };
  // Identity services report errors in the query or, for implicit-style
  // redirects, in the fragment; either means the sign-in did not finish.
  const fragment = new URLSearchParams(url.hash.replace(/^#/, ''));
  const interrupted = url.searchParams.has('error_description') || fragment.has('error_description');
  return { kind: 'callback', code: url.searchParams.get('code'), interrupted };
}
