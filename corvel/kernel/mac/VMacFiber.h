// Cooperative fibers: threads of which exactly one of a chain runs, handing control over explicitly.
#pragma once

#include <cstdint>

namespace corv {

/// Entry procedure of a fiber; receives the fiber data.
using FiberProc = void (*)(void* data);

/// A fiber. Fibers that switch to each other form a chain of which one runs at a time; a fiber runs
/// until it switches to another one, and resumes when some fiber switches back to it.
class VMacFiber {
public:
    virtual ~VMacFiber();

    /// Switches from the calling thread's fiber to this one: the caller stops until some fiber switches
    /// back to it. Nothing when this is the caller's own fiber.
    virtual void Run() = 0;
    virtual bool IsValid() const = 0;

    void* GetData() const { return fData; }
    void SetData(void* data) { fData = data; }

    /// The calling thread becomes a fiber carrying `data`; a thread that is already one keeps its fiber
    /// (returned unchanged).
    static VMacFiber* ConvertThreadToFiber(void* data);
    /// A new fiber that will run `entry` with `data` the first time something switches to it; null when
    /// no thread could be made for it.
    static VMacFiber* CreateFiber(uint32_t stackSize, FiberProc entry, void* data);
    /// The calling thread's fiber, or null.
    static VMacFiber* GetCurrentFiber();
    /// The calling thread's fiber data, or null when the thread is no fiber.
    static void* GetFiberData();
    /// Ends the calling fiber for good: hands control to `target` and never runs again. The fiber's
    /// thread ends when the fiber is deleted. Requires: the caller is a fiber made by CreateFiber.
    static void ExitToFiber(VMacFiber* target);

protected:
    explicit VMacFiber(void* data) : fData(data) {}

private:
    void* fData;
};

class VMacFiberThreadState;

/// A fiber on a thread of its own that waits on its own condition while another fiber runs.
class VMacFiber_thread : public VMacFiber {
public:
    /// A converted fiber: the calling thread, already running, active.
    explicit VMacFiber_thread(void* data);
    /// A new fiber for `entry`, not active; Start makes its thread.
    VMacFiber_thread(FiberProc entry, void* data);
    /// A new fiber's thread is told to end and joined (detached when deleted from that very thread).
    ~VMacFiber_thread() override;
    VMacFiber_thread(const VMacFiber_thread&) = delete;
    VMacFiber_thread& operator=(const VMacFiber_thread&) = delete;

    void Run() override;
    bool IsValid() const override;

    /// Makes the fiber's thread, waiting to be switched to. False when the thread cannot be created.
    bool _Start(uint32_t stackSize);
    bool IsConverted() const { return fConverted; }

    /// Marks this fiber inactive, activates `target` and waits until this fiber is active again (or,
    /// with `forGood`, until it is deleted, which ends the thread).
    void _SwitchTo(VMacFiber_thread* target, bool forGood);

private:
    static void* _ThreadProc(void* fiber);
    void _Activate();

    VMacFiberThreadState* fState;
    FiberProc fEntry;
    bool fConverted;
};

/// The fiber functions in their classic form.
VMacFiber* ConvertThreadToFiber(void* data);
VMacFiber* CreateFiberEx(uint32_t unused, uint32_t stackSize, uint32_t unused2, FiberProc entry, void* data);
VMacFiber* GetCurrentFiber();
void* GetFiberData();
void SwitchToFiber(VMacFiber* fiber);
void DeleteFiber(VMacFiber* fiber);

} // namespace corv
