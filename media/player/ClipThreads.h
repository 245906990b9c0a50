#pragma once
// Streaming threads that end with their clip.
//
// GStreamer runs its pad tasks on a process-wide thread pool whose idle threads linger and are
// handed the next clip's tasks. Whatever a decoder leaves tied to such a thread stays behind with
// it: fluidsynth loads its sound font through OpenMP, and OpenMP keeps a team of one thread per
// core for every thread that ever entered it, so each pooled thread that once cued a MIDI file
// holds fifteen more (on sixteen cores) for the rest of the run. A pipeline whose tasks take their
// threads from this pool gets a fresh thread for each task, and the thread ends as the task does:
// once the pipeline is brought down, nothing it started keeps running.

#include <gst/gst.h>

// A new pool (transfer full). It holds no threads itself, so there is nothing to prepare or
// clean up; any number of tasks can share it, and each task keeps it alive as long as it needs it.
GstTaskPool* NewClipThreadPool();

// For a pipeline's bus sync handler: when the message announces a new streaming task, the task is
// given the pool. Returns whether it did.
bool AdoptStreamingTask(GstMessage* message, GstTaskPool* pool);

// After a pipeline was brought down: hands the memory its threads freed back to the system.
void ReturnFreedClipMemory();
