// Booking links: the manager is its own chunk, fetched the first time it opens.
import type { ChunkLoader } from '../lib';
import type { BookingLinksManagerProps } from './BookingLinksManager';
import type { ComponentType } from 'react';

export type { BookingLinksManagerProps } from './BookingLinksManager';
export { BOOKING_TEXTS } from './texts';

/** The manager component, loaded through the page's chunk loader on first use. */
export function loadBookingLinksManager(loader: ChunkLoader): Promise<ComponentType<BookingLinksManagerProps>> {
  return loader.loadChunk({
    files: [],
    load: () => import('./BookingLinksManager').then((chunk) => chunk.BookingLinksManager),
  });
}
