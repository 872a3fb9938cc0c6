#pragma once

// A film of the site (an MP4 that the engine downloads whole while it plays) must leave its
// first frame. The engine's media player keeps the download in a buffer whose size it first
// sets to 100 KiB; GStreamer's decoding bin resizes it to five seconds of the film as soon as it
// knows the film's bitrate, right as the film starts. With the whole file already downloaded,
// that resize turns the buffer's level of 100 % into a few per cent for an instant (100 KiB of
// 1.7 MiB for a 720p film), and the report of that level makes the player pause the film to
// buffer. The 100 % that follows at once can land while that pause is still under way, and the
// player drops it; as nothing more is ever downloaded, no further report comes, and the film
// stays at its first frame with its sound stream corked, while the page was told it plays.

namespace tavrel {

// Starts the engine's download buffer large enough that, for films of up to about 16 Mbit/s,
// the resize leaves the level of a fully downloaded film at a tenth or more, above the mark
// where the buffer counts as low, so no such report is made. A value the user has set is kept. Call once at start-up,
// before any thread or web view exists (the engine's processes read it when they start).
void PrepareFilmStartEnvironment();

}  // namespace tavrel
