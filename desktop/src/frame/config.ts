// The configuration record the build was made with. The shell embeds the same
// record; this copy lets the web UI run in a plain browser too.
export interface AppConfig {
  readonly productName: string;
  readonly version: string;
  /** Reverse-domain application identifier; also the deep-link URL scheme. */
  readonly identifier: string;
  readonly description: string;
  /** Calendar service and website origin, without a trailing slash. */
  readonly serviceOrigin: string;
  readonly identityOrigin: string;
  readonly publishableKey: string;
}

function withoutTrailingSlash(origin: string): string {
  return origin.replace(/\/+$/, '');
}

/**
 * The origins the desktop shell settled on at start. Its own service may run on another
 * port than the build's default when that port is taken by another user's service or by
 * some other program; the shell then says so before any script of the page runs.
 */
interface RuntimeOrigins {
  readonly service?: unknown;
  readonly identity?: unknown;
}

/** An http(s) origin as the shell hands it over, or nothing to keep the build's own. */
export function runtimeOrigin(value: unknown): string | undefined {
  if (typeof value !== 'string' || value === '') return undefined;
  try {
    const url = new URL(value);
    if (url.protocol !== 'http:' && url.protocol !== 'https:') return undefined;
    return url.origin;
  } catch {
    return undefined;
  }
}

export function makeConfig(built: AppConfig, runtime: RuntimeOrigins | undefined): AppConfig {
  return Object.freeze({
    ...built,
    serviceOrigin: runtimeOrigin(runtime?.service) ?? withoutTrailingSlash(built.serviceOrigin),
    identityOrigin: runtimeOrigin(runtime?.identity) ?? withoutTrailingSlash(built.identityOrigin),
  });
}

export const config: AppConfig = makeConfig(
  __PLUMDIAL_CONFIG__,
  (globalThis as { __PLUMDIAL_ORIGINS__?: RuntimeOrigins }).__PLUMDIAL_ORIGINS__,
);

/** Sign-in needs both the identity service address and the project's publishable key. */
export function hasIdentityConfiguration(record: Pick<AppConfig, 'identityOrigin' | 'publishableKey'>): boolean {
  return record.identityOrigin.trim() !== '' && record.publishableKey.trim() !== '';
}

/** Joins a site path such as `/terms` to the service origin. */
export function siteUrl(path: string, origin: string = config.serviceOrigin): string {
  return origin + (path.startsWith('/') ? path : `/${path}`);
}
