#pragma once
// The application icon on Linux: the user's chosen design (or the bundled icon) as the default
// icon of every window, kept current while the application runs.

extern "C" {

// Main thread, once, after GTK is initialised: schedules the first draw and starts the minute
// timer and the clock, time-zone and resume observers.
void plumdial_app_icon_init(void);

// The effective icon id: one of the nine ids, never freed by the caller. Any thread.
const char *plumdial_app_icon_get(void);

// Stores `id` (one of the nine, checked by the caller) and schedules a redraw on the main loop;
// returns without waiting for it. Any thread.
void plumdial_app_icon_set(const char *id);

// Main thread: `callback(data)` runs after every change of the default window icon. One
// handler; a later call replaces it.
void plumdial_app_icon_on_change(void (*callback)(void *data), void *data);
}
