#pragma once

// The desktop's screen saver, asked not to blank the screen or lock the session while a film
// plays (org.freedesktop.ScreenSaver on the session bus, which GNOME, KDE, Xfce and others
// offer). One request stands for the whole program: it is made when the first view needs it
// and withdrawn when the last one no longer does. Every call is asynchronous; the UI thread
// never waits for the bus. Without a bus or without such a service nothing happens (with the
// operators' channel on, one line says so, once).

namespace tavrel {

// `holder` (any address that stays unique while it holds) wants the screen kept awake, or no
// longer does. Holding twice, or releasing what is not held, changes nothing.
void HoldScreenAwake(const void* holder);
void ReleaseScreenAwake(const void* holder);

// The program ends: every hold is dropped, the request withdrawn and the withdrawal written to
// the bus before this returns, so that it is not lost when the process exits.
void EndScreenSaverInhibition();

}  // namespace tavrel
