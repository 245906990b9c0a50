#include "media/player/ClipThreads.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

struct ClipThreadPool {
    GstTaskPool parent;
};

struct ClipThreadPoolClass {
    GstTaskPoolClass parent;
};

struct TaskStart {
    GstTaskPoolFunction function;
    gpointer data;
};

gpointer RunTask(gpointer start) {
    const TaskStart task = *static_cast<TaskStart*>(start);
    delete static_cast<TaskStart*>(start);
    task.function(task.data);
    return nullptr;
}

void PrepareNothing(GstTaskPool*, GError**) {}

void CleanUpNothing(GstTaskPool*) {}

// GstTask forgets the handle of a task that was stopped without a join and then started again,
// so no handle can be relied on to be joined. The thread is let go at once instead and frees
// itself when the task function returns; GstTask counts a task as joined only once that function
// is on its way out.
gpointer PushOnNewThread(GstTaskPool*, GstTaskPoolFunction function, gpointer data, GError** error) {
    auto* start = new TaskStart{function, data};
    GThread* thread = g_thread_try_new(nullptr, &RunTask, start, error);
    if (!thread) {
        delete start;
        return nullptr;
    }
    g_thread_unref(thread);
    return nullptr;
}

void JoinNothing(GstTaskPool*, gpointer) {}

void InitClass(gpointer klass, gpointer) {
    auto* pool = static_cast<GstTaskPoolClass*>(klass);
    pool->prepare = &PrepareNothing;
    pool->cleanup = &CleanUpNothing;
    pool->push = &PushOnNewThread;
    pool->join = &JoinNothing;
}

// glibc gives each new thread a malloc arena of its own, up to eight per core, and keeps what is
// freed there for that arena. Fresh threads for every clip spread a decoder's buffers (a sound
// font is loaded by sixteen threads at once) over ever more arenas, and the process grew by some
// 250 MB over a few hundred MIDI clips of freed but retained memory. A handful of shared arenas
// keep that flat; the player's threads hardly allocate at the same moment.
void ShareAllocatorArenas() {
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 4);
#endif
}

GType ClipThreadPoolType() {
    static const GType type = [] {
        ShareAllocatorArenas();
        return g_type_register_static_simple(GST_TYPE_TASK_POOL, g_intern_static_string("TirvassoClipThreadPool"),
                                             sizeof(ClipThreadPoolClass), &InitClass, sizeof(ClipThreadPool), nullptr,
                                             GTypeFlags(0));
    }();
    return type;
}

}  // namespace

GstTaskPool* NewClipThreadPool() {
    auto* pool = static_cast<GstTaskPool*>(g_object_new(ClipThreadPoolType(), nullptr));
    gst_object_ref_sink(pool);
    return pool;
}

bool AdoptStreamingTask(GstMessage* message, GstTaskPool* pool) {
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_STREAM_STATUS) return false;
    GstStreamStatusType type;
    GstElement* owner = nullptr;
    gst_message_parse_stream_status(message, &type, &owner);
    if (type != GST_STREAM_STATUS_TYPE_CREATE) return false;
    const GValue* object = gst_message_get_stream_status_object(message);
    if (!object || !G_VALUE_HOLDS(object, GST_TYPE_TASK)) return false;
    gst_task_set_pool(GST_TASK(g_value_get_object(object)), pool);
    return true;
}

void ReturnFreedClipMemory() {
#if defined(__GLIBC__)
    // A decoder's large buffers are freed into the arenas rather than unmapped once glibc has
    // raised its mmap threshold; without this they stay counted against the process.
    malloc_trim(0);
#endif
}
