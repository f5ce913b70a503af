// The platform object: what the signed-in workspace gets from the shell, the
// identity client and the calendar service.
import { config, siteUrl } from './config';
import type { IdentityClient } from './identity';
import type { ServiceRequest } from './serviceClient';
import { isDesktopShell, openExternal, startWindowDrag } from './shell';
import { createFeedHandler, type FeedHandler } from './menuBarPlatform';
import { menuBarPreference, type MenuBarPreference } from './menuBarVisibility';

export interface Platform {
  auth: IdentityClient | null;
  /** The service origin, which also serves the website pages. */
  siteUrl: string;
  /** True inside the desktop shell. */
  native: boolean;
  request: ServiceRequest;
  startWindowDrag: (event: { button: number }) => Promise<void>;
  openExternal: (url: string) => Promise<void>;
  /** Opens a page of the website, given its path, in the system browser. */
  openWebsite: (path: string) => Promise<void>;
  /** The status-bar item's visibility preference. */
  menuBar: MenuBarPreference;
  /** Every feed the calendar applies: to the status-bar item, and fresh ones to the reminders. */
  onFeed: FeedHandler;
}

export function createPlatform(auth: IdentityClient | null, request: ServiceRequest, userId: string): Platform {
  return {
    auth,
    siteUrl: config.serviceOrigin,
    native: isDesktopShell(),
    request,
    startWindowDrag,
    openExternal,
    openWebsite: (path) => openExternal(siteUrl(path)),
    menuBar: menuBarPreference,
    onFeed: createFeedHandler(userId),
  };
}
