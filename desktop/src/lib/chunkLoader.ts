// Loads a code chunk that is fetched on first use (with its style sheets) and
// preloads its files first, so the style sheet is in place before the code
// draws anything and the browser fetches the files in parallel.

export interface ChunkRequest<T> {
  /** URLs of the chunk's files: style sheets (`.css`) and scripts. */
  files: readonly string[];
  /** Imports the chunk's code once its files are in place. */
  load: () => Promise<T>;
}

export interface ChunkLoader {
  loadChunk<T>(request: ChunkRequest<T>): Promise<T>;
}

function isStyleSheet(url: string): boolean {
  return /\.css(?:$|[?#])/.test(url);
}

function cspNonce(doc: Document): string | undefined {
  const meta = doc.querySelector<HTMLMetaElement>('meta[property="csp-nonce"]');
  // Browsers hide the nonce attribute's value once parsed and expose it as the
  // `nonce` property instead; jsdom and older engines keep only the attribute.
  const nonce = meta?.nonce || meta?.getAttribute('nonce');
  return nonce || undefined;
}

function alreadyLinked(doc: Document, href: string, styleSheet: boolean): boolean {
  for (const link of Array.from(doc.getElementsByTagName('link'))) {
    if (link.href !== href) continue;
    if (!styleSheet || link.rel === 'stylesheet') return true;
  }
  return false;
}

/**
 * One loader per page: files it requested once are never requested again, even
 * if that request failed, so a page never stacks duplicate links in its head.
 */
export function createChunkLoader(doc: Document = document): ChunkLoader {
  const requested = new Set<string>();

  function preload(url: string): Promise<void> | undefined {
    const href = new URL(url, doc.baseURI).href;
    if (requested.has(href)) return undefined;
    requested.add(href);

    const styleSheet = isStyleSheet(href);
    if (alreadyLinked(doc, href, styleSheet)) return undefined;

    const link = doc.createElement('link');
    link.rel = styleSheet ? 'stylesheet' : 'modulepreload';
    if (!styleSheet) link.as = 'script';
    link.crossOrigin = '';
    link.href = href;
    const nonce = cspNonce(doc);
    if (nonce) link.setAttribute('nonce', nonce);

    // A module preload only warms the cache: the import itself reports a broken
    // script. A style sheet is waited for, or the chunk would draw unstyled.
    const loaded = styleSheet
      ? new Promise<void>((resolve, reject) => {
          link.addEventListener('load', () => resolve());
          link.addEventListener('error', () => reject(new Error(`Unable to preload CSS for ${href}`)));
        })
      : undefined;
    doc.head.appendChild(link);
    return loaded;
  }

  return {
    async loadChunk<T>({ files, load }: ChunkRequest<T>): Promise<T> {
      const pending = files.map(preload).filter((p): p is Promise<void> => p !== undefined);
      const outcomes = await Promise.allSettled(pending);
      const failure = outcomes.find((outcome): outcome is PromiseRejectedResult => outcome.status === 'rejected');
      if (failure) throw failure.reason;
      return load();
    },
  };
}

export const chunkLoader: ChunkLoader = createChunkLoader();
