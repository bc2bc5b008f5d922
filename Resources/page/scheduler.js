// Work spread over idle time: the highlighting of code blocks and the filling in of a big page.
// Each piece of work runs in slices, each slice in an idle period of the page's main thread (or
// after a zero timeout where the engine has no idle callbacks), and the page counts as settled
// once no piece of work is running.
const Scheduler = (() => {
  // A slice waits no longer than this for an idle period, so a busy page still gets there.
  const IDLE_TIMEOUT_MS = 50;
  // How long a slice may run before it gives the main thread back, unless it has reason to run
  // longer: short enough for the page to keep answering the reader.
  const TASK_BUDGET_MS = 8;
  const running = new Set();
  let waiters = [];

  // Runs `run` once, in idle time; returns what cancels that.
  function later(run) {
    if (typeof requestIdleCallback === "function") {
      const handle = requestIdleCallback(run, { timeout: IDLE_TIMEOUT_MS });
      return () => cancelIdleCallback(handle);
    }
    const handle = setTimeout(run, 0);
    return () => clearTimeout(handle);
  }

  // Runs `run` once, as soon as the tasks already queued have run: a message the page sends
  // itself, which the engine does not hold back as it holds back nested zero timeouts (4 ms).
  // Returns what cancels that.
  const channel = new MessageChannel();
  const hops = [];
  channel.port1.onmessage = () => hops.shift()?.();
  function soon(run) {
    let cancelled = false;
    hops.push(() => cancelled || run());
    channel.port2.postMessage(0);
    return () => (cancelled = true);
  }

  // A piece of work, running from now until finish() or stop(). Each next() has `slice` run
  // once more in idle time, each soon() as soon as the tasks already queued have run; a stopped
  // or finished piece runs no slice it still had coming.
  function start(slice) {
    let cancel = null;
    const work = {
      next() {
        cancel = later(slice);
      },
      soon() {
        cancel = soon(slice);
      },
      // Whoever waits for the page to settle is told once nothing else runs either.
      finish() {
        if (!running.delete(work)) return;
        cancel?.();
        if (running.size) return;
        const settled = waiters;
        waiters = [];
        for (const resolve of settled) resolve();
      },
      // Ends the piece without telling anyone: the work that replaces it will.
      stop() {
        running.delete(work);
        cancel?.();
      },
    };
    running.add(work);
    return work;
  }

  // Resolves to true once no piece of work is running.
  function settled() {
    if (!running.size) return Promise.resolve(true);
    return new Promise((resolve) => waiters.push(() => resolve(true)));
  }

  return Object.freeze({ TASK_BUDGET_MS, later, start, settled });
})();
