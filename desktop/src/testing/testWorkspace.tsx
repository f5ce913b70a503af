// The signed-in workspace against a loopback stand-in for the calendar
// service, for the connection and import tests: the real platform object,
// service client, upload and shell bridge; only the network answers are the
// test's. Feed and task-list requests are answered by the harness (with the
// feed the test sets); every other request waits for the test.
import { render, screen, waitFor } from '@testing-library/react';
import { expect } from 'vitest';
import type { CalendarFeed } from '../calendar/feed';
import { makeFeed } from './feedFixtures';
import { createIdentityClient, type IdentityClient } from '../account';
import { createPlatform } from '../frame';
import { createServiceClient } from '../lib';
import type { NativeBridge } from '../native';
import { storeSession } from './testSession';
import { Workspace, type WorkspaceProps } from '../frame';
import { startServiceServer, type ServiceTestRequest, type ServiceTestServer } from './serviceTestServer';

export const USER = 'user-1';
export const SNAPSHOT_KEY = `venna:calendar:v1:${USER}`;
export const TOKEN = 'token-connections';

export interface ServiceStandIn {
  server: ServiceTestServer;
  /** What the next feed requests are answered with. */
  feed: CalendarFeed;
  /** The calendar view's feed requests are held instead of answered, while set. */
  holdFeeds: boolean;
  /** The calendar view's feed requests. */
  feedRequests: ServiceTestRequest[];
  /** What GET /api/connections answers: by default a copy that can connect Google, with no details. */
  connections: { google: boolean; accounts: unknown[] };
  /** The next request that is neither a feed nor a task-list request. */
  next(): Promise<ServiceTestRequest>;
  /** Native commands the page asked the shell for, with their arguments. */
  shellCalls: { command: string; args: unknown }[];
  close(): Promise<void>;
}

let auth: IdentityClient | null = null;

export async function startStandIn(feed: CalendarFeed = makeFeed()): Promise<ServiceStandIn> {
  const server = await startServiceServer();
  const others: ServiceTestRequest[] = [];
  const waiters: ((request: ServiceTestRequest) => void)[] = [];
  const shellCalls: { command: string; args: unknown }[] = [];
  const bridge: NativeBridge = {
    invoke: async (command, args) => {
      shellCalls.push({ command, args });
      return null;
    },
    listen: () => () => {},
  };
  window.__PLUMDIAL__ = bridge;
  const standIn: ServiceStandIn = {
    server,
    feed,
    holdFeeds: false,
    feedRequests: [],
    connections: { google: true, accounts: [] },
    shellCalls,
    next: () => {
      const waiting = others.shift();
      return waiting ? Promise.resolve(waiting) : new Promise((resolve) => waiters.push(resolve));
    },
    close: () => server.close(),
  };
  void (async () => {
    for (;;) {
      const request = await server.nextRequest();
      if (request.url.pathname === '/api/google/events') {
        // The status-bar item's refresh asks for the same feed without the view's counters.
        const fromView = request.url.searchParams.has('desktopRefresh');
        if (fromView) standIn.feedRequests.push(request);
        if (!fromView || !standIn.holdFeeds) request.respond(200, standIn.feed);
      } else if (request.url.pathname === '/api/connections' && request.method === 'GET') {
        request.respond(200, standIn.connections);
      } else if (request.url.pathname === '/api/tasks') {
        request.respond(200, { tasks: [] });
      } else {
        const waiter = waiters.shift();
        if (waiter) waiter(request);
        else others.push(request);
      }
    }
  })();
  return standIn;
}

export async function stopIdentity(): Promise<void> {
  await auth?.stopAutoRefresh();
  auth = null;
}

export function signedInAuth(): IdentityClient {
  storeSession(TOKEN);
  // Nothing listens on the discard port: identity calls fail like an offline start.
  auth ??= createIdentityClient({ identityOrigin: 'http://127.0.0.1:9', publishableKey: 'sb_publishable_test' })!;
  return auth;
}

/** Draws the workspace and waits for its first feed to be shown. */
export async function showWorkspace(standIn: ServiceStandIn, props: Partial<WorkspaceProps> = {}) {
  const identity = signedInAuth();
  const request = createServiceClient({ auth: identity, origin: standIn.server.origin });
  const platform = createPlatform(identity, request, USER, standIn.server.origin);
  const all: WorkspaceProps = {
    platform,
    userId: USER,
    accountEmail: 'ada@example.com',
    refreshCounter: 0,
    connectionMessage: '',
    onSignOut: () => {},
    signingOut: false,
    signOutMessage: '',
    ...props,
  };
  const view = render(<Workspace {...all} />);
  await waitFor(() => expect(standIn.feedRequests.length).toBeGreaterThan(0));
  return { ...view, rerenderWith: (more: Partial<WorkspaceProps>) => view.rerender(<Workspace {...all} {...more} />) };
}

/** Opens the account dialog on its Connections tab, where the connected accounts are listed. */
export async function openAccountDialog(user: { click: (element: Element) => Promise<void> }) {
  await user.click(screen.getByRole('button', { name: 'Open account settings' }));
  await user.click(await screen.findByRole('tab', { name: 'Connections' }));
  return screen.findByRole('region', { name: 'Connected accounts' });
}
