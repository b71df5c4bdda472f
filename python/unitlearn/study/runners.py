"""Where a study's chunks run: on threads of this process, or as tasks of a
Dask cluster.  Either way a chunk is one `scoring.run_batch` call, which
makes and scores its runs where it runs and returns their columns; the
runners hand them over in the order they end, and the caller puts them in
run order.

Chunks go out in run order and only a few at a time (a window of about two
per thread), so what waits in memory stays bounded whatever the study's
size, and the tables can be written as the study goes.
"""

from __future__ import annotations

import concurrent.futures
import sys
import threading
from collections.abc import Iterator, Sequence

from .plan import Chunk, Plan
from .store import StudyError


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


# The thread pools of this process, by size, started when first used and
# kept: a study on many threads is over in tens of milliseconds, of which
# starting its threads would be a part.  Touched only by on_threads, under
# _pools_lock.
_pools: dict[int, concurrent.futures.ThreadPoolExecutor] = {}
_pools_lock = threading.Lock()


def _pool(jobs: int) -> concurrent.futures.ThreadPoolExecutor:
    with _pools_lock:
        pool = _pools.get(jobs)
        if pool is None:
            pool = _pools[jobs] = concurrent.futures.ThreadPoolExecutor(
                max_workers=jobs, thread_name_prefix=f"unitlearn-study-{jobs}")
        return pool


def on_threads(plan: Plan, chunks: Sequence[Chunk], jobs: int) -> Iterator[tuple[Chunk, dict]]:
    window = 2 * jobs + 2
    todo = iter(chunks)
    pool = _pool(jobs)
    running = set()
    try:
        while True:
            while len(running) < window:
                chunk = next(todo, None)
                if chunk is None:
                    break
                running.add(pool.submit(run_chunk, plan, chunk))
            if not running:
                return
            done, running = concurrent.futures.wait(
                running, return_when=concurrent.futures.FIRST_COMPLETED)
            for future in sorted(done, key=lambda f: f.result()[0].index):
                yield future.result()
    finally:
        # Interrupted (Ctrl+C, a failure to write): what has not started
        # never will; what runs ends within its chunk, and is waited for.
        for future in running:
            future.cancel()
        concurrent.futures.wait(running)


def on_dask(plan: Plan, chunks: Sequence[Chunk], client,
            where: str = "the cluster") -> Iterator[tuple[Chunk, dict]]:
    from distributed import as_completed

    tasks = plan.task_chunks(chunks)
    threads = max(1, sum(w.get("nthreads", 1)
                         for w in client.scheduler_info().get("workers", {}).values()))
    window = 2 * threads + 2
    try:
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
    except Exception as error:
        if _lost(error):
            raise StudyError(f"{where} was lost (its scheduler, or every worker a task could "
                             f"go to, went away); the runs finished are kept: run again with "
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
