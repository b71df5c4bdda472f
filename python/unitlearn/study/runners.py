"""Where a study's chunks run: on threads of the library's own, or as tasks
of a Dask cluster.  Either way a chunk's runs are made and scored where they
run, without the interpreter lock, and come back as its columns; the
runners hand chunks over in run order.

On threads, a `_native.BatchRunner` makes the runs: its threads take them
one at a time, across chunks, so all stay busy to the study's last run, and
this thread, which only queues chunks and makes each one's columns into
arrays, does so while they run.  Chunks are queued only a few ahead (about
two per thread), so what waits in memory stays bounded whatever the
study's size, and the tables can be written as the study goes.

The runner and its threads are kept from one study to the next (one per
number of threads): a thread the system starts may wait milliseconds for a
processor, where an idle one woken goes to an idle processor.
"""

from __future__ import annotations

import atexit
import collections
import concurrent.futures
import contextlib
import os
import sys
import threading
from collections.abc import Iterator, Sequence

from .plan import Chunk, Plan
from .saved import StudyError


def _scoring():
    from .. import scoring
    return scoring


def run_chunk(plan: Plan, chunk: Chunk) -> tuple[Chunk, dict]:
    jobs, condition, parameter_files = plan.batch(chunk)
    return chunk, _scoring().run_batch(jobs, condition, parameter_files)


def run_task(plan: Plan, chunks: Sequence[Chunk]) -> list[tuple[Chunk, dict]]:
    """A Dask task: several chunks of one condition, run one after the
    other on the worker."""
    return [run_chunk(plan, chunk) for chunk in chunks]


# Threads for the parts of chunks the library does not make (they go the
# plain way, mostly in Python), by size, started when first used and kept.
# Touched only by _pool, under _pools_lock.
_pools: dict[int, concurrent.futures.ThreadPoolExecutor] = {}
_pools_lock = threading.Lock()


def _pool(jobs: int) -> concurrent.futures.ThreadPoolExecutor:
    with _pools_lock:
        pool = _pools.get(jobs)
        if pool is None:
            pool = _pools[jobs] = concurrent.futures.ThreadPoolExecutor(
                max_workers=jobs, thread_name_prefix=f"unitlearn-study-{jobs}")
        return pool


# How long a wait for the library's threads lasts before this thread looks
# at its signals (Ctrl+C) again.
_WAIT_SECONDS = 0.05


# Runners kept between studies, by number of threads, with the process
# that made them (a child made by fork() has not their threads).  Touched
# only by _runner, _keep and _close_runners, under _pools_lock; a runner
# taken out is one study's alone until it is kept again.
_runners: dict[int, tuple[int, object]] = {}


def _runner(jobs: int):
    from .. import _native

    with _pools_lock:
        pid, runner = _runners.pop(jobs, (None, None))
    if runner is not None and pid == os.getpid():
        return runner
    return _native.BatchRunner(jobs)


def _keep(jobs: int, runner) -> None:
    with _pools_lock:
        if jobs not in _runners:
            _runners[jobs] = (os.getpid(), runner)
            return
    runner.close()  # another study's is kept already


@atexit.register
def _close_runners() -> None:
    # Their threads ended while the interpreter is whole.
    with _pools_lock:
        kept = [runner for pid, runner in _runners.values() if pid == os.getpid()]
        _runners.clear()
    for runner in kept:
        runner.close()


def on_threads(plan: Plan, chunks: Sequence[Chunk], jobs: int) -> Iterator[tuple[Chunk, dict]]:
    from .. import _native

    scoring = _scoring()
    window = 2 * jobs + 2
    todo = iter(chunks)
    queued = collections.deque()  # (chunk, parts, per part: None or the plain form's future)
    stop = _native.StopSource()
    runner = _runner(jobs)
    ended = False
    try:
        while True:
            while len(queued) < window:
                chunk = next(todo, None)
                if chunk is None:
                    break
                parts = scoring.batch_parts(*plan.batch(chunk))
                plain = []
                for part in parts:
                    if part.native:
                        runner.add(*part.native, stop)
                        plain.append(None)
                    else:
                        plain.append(_pool(jobs).submit(scoring.part_columns, part, None))
                queued.append((chunk, parts, plain))
            if not queued:
                ended = True
                return
            chunk, parts, plain = queued.popleft()
            pieces = [scoring.part_columns(part, _taken(runner)) if future is None
                      else future.result() for part, future in zip(parts, plain)]
            yield chunk, scoring.joined_columns(pieces)
    finally:
        if ended:
            _keep(jobs, runner)
        else:
            # Interrupted (Ctrl+C, a failure to write): what has not
            # started never will, and the runs under way stop at their next
            # step; the runner is not kept.
            if runner.pending:
                stop.request_stop()
            runner.close()
            for _, _, plain in queued:
                for future in plain:
                    if future is not None:
                        future.cancel()


def _taken(runner) -> dict:
    while True:
        out = runner.take(_WAIT_SECONDS)
        if out is not None:
            return out


def on_dask(plan: Plan, chunks: Sequence[Chunk], client) -> Iterator[tuple[Chunk, dict]]:
    from distributed import as_completed

    tasks = plan.task_chunks(chunks)
    threads = max(1, sum(w.get("nthreads", 1)
                         for w in client.scheduler_info().get("workers", {}).values()))
    window = 2 * threads + 2
    with cluster_losses(client, "the runs finished"):
        shared = client.scatter(plan, broadcast=True, hash=False)
        todo = iter(tasks)
        pending = as_completed()
        count = 0
        for task in todo:
            pending.add(client.submit(run_task, shared, task, pure=False))
            count += 1
            if count >= window:
                break
        for future in pending:
            results = future.result()
            future.release()
            task = next(todo, None)
            if task is not None:
                pending.add(client.submit(run_task, shared, task, pure=False))
            yield from results


def cluster_name(client) -> str:
    """The cluster as a loss names it: the cluster at ADDRESS."""
    try:
        return f"the cluster at {client.scheduler.address}"
    except AttributeError:
        return "the cluster"


@contextlib.contextmanager
def cluster_losses(client, finished: str):
    """A lost cluster within the block as a StudyError of status 4, in one
    line; `finished` names what is kept for --resume ("the runs finished").
    Other errors pass as they are."""
    where = cluster_name(client)
    try:
        yield
    except Exception as error:
        # A future cancelled as the scheduler goes can raise a TypeError of
        # Dask's own: a client no longer running says the loss then.
        if _lost(error) or getattr(client, "status", "running") != "running":
            raise StudyError(f"{where} was lost (its scheduler, or every worker a task could "
                             f"go to, went away); {finished} are kept: run again with "
                             f"--resume", 4) from None
        raise


def _lost(error: BaseException) -> bool:
    """Whether an exception from a Dask future means the cluster is gone:
    its futures cancelled, a task's every worker killed, its connections
    closed."""
    import asyncio

    names = {c.__name__ for c in type(error).__mro__}
    return bool(names & {"CancelledError", "KilledWorker", "CommClosedError",
                         "StreamClosedError", "FutureCancelledError"}) or \
        isinstance(error, (asyncio.CancelledError, OSError, TimeoutError))


class Bar:
    """A one-line progress bar on standard error, when it is a terminal;
    stepped by the thread that runs the study."""

    def __init__(self, total: int, show: bool | None, done: int = 0):
        self.total, self.done = total, done
        self.show = sys.stderr.isatty() if show is None else show

    def step(self, runs: int = 1) -> None:
        self.done += runs
        if self.show:
            filled = 30 * self.done // max(1, self.total)
            sys.stderr.write(f"\r[{'#' * filled}{'.' * (30 - filled)}] "
                             f"{self.done}/{self.total} runs")
            if self.done == self.total:
                sys.stderr.write("\n")
            sys.stderr.flush()
