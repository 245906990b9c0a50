#pragma once
// A decoder that hangs, for clips that never get ready: registered in the test process only, it
// takes files that start with its magic and holds its streaming thread until the pipeline is
// flushed or brought down, as a decoder stuck on damaged content would.
//
//   "TVSTALL0": never passes a frame, so the clip never cues.
//   "TVSTALL1": passes one 64x48 frame, so the clip cues; after a flush (a rewind) it hangs.
//   "TVSTALL2": holds its one frame until the test lets it go (ReleaseHeldClips), then passes it:
//               a clip slow to decode for as long as the test likes.

#include <QByteArray>

// Registers the type finder and the decoder once; false when GStreamer refused them.
bool RegisterStallingDecoder();

QByteArray StallingClip(bool cuesOnce);

// A "TVSTALL2" clip; from now on its decoders hold their frame until ReleaseHeldClips.
QByteArray HeldClip();
// A decoder holds a held clip's frame now.
bool ClipHeld();
void ReleaseHeldClips();
