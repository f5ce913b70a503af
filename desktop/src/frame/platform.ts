// The platform object: what the signed-in workspace gets from the shell, the
// identity client and the calendar service.
import { config, siteUrl } from './config';
import type { IdentityClient } from '../account';
import { startGoogleConnection } from '../connections';
import { createServiceUpload, type ServiceRequest, type ServiceUpload } from '../lib';
import { isDesktopShell, openExternal, startWindowDrag } from '../native';
import { createFeedHandler, type FeedHandler } from './menuBarPlatform';
import { menuBarPreference, type MenuBarPreference } from '../menuBar';
import { createAppIconController, type AppIconController } from '../settings';

export interface Platform {
  auth: IdentityClient | null;
  /** The service origin, which also serves the website pages. */
  siteUrl: string;
  /** True inside the desktop shell. */
  native: boolean;
  request: ServiceRequest;
  /** Sends a file's bytes to the service, with upload progress. */
  upload: ServiceUpload;
  startWindowDrag: (event: { button: number }) => Promise<void>;
  openExternal: (url: string) => Promise<void>;
  /** Opens a page of the website, given its path, in the system browser. */
  openWebsite: (path: string) => Promise<void>;
  /**
   * Starts connecting a Google account in the system browser; `drive` asks for
   * Drive file access too. Fails with the sentence to show.
   */
  connect: (drive?: boolean) => Promise<void>;
  /** The status-bar item's visibility preference. */
  menuBar: MenuBarPreference;
  /** Every feed the calendar applies: to the status-bar item, and fresh ones to the reminders. */
  onFeed: FeedHandler;
  /** The app icon choice; only the desktop build has one. */
  appIcon?: AppIconController;
}

export function createPlatform(
  auth: IdentityClient | null,
  request: ServiceRequest,
  userId: string,
  origin: string = config.serviceOrigin,
): Platform {
  return {
    auth,
    siteUrl: origin,
    native: isDesktopShell(),
    request,
    upload: createServiceUpload({ auth, origin }),
    startWindowDrag,
    openExternal,
    openWebsite: (path) => openExternal(siteUrl(path)),
    connect: (drive = false) => startGoogleConnection({ request, openExternal }, drive),
    menuBar: menuBarPreference,
    onFeed: createFeedHandler(userId),
    appIcon: createAppIconController(),
  };
}
