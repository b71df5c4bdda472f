"""The study targets, each measured side by side with the study module as it
was before chunks (bench/study_baseline.py), in one run:

- the bundled study's runs per second by threads (1, 2, 4, 8, all cores),
  in memory, and against 1 thread (target: N threads >= 0.8 x N x 1 thread
  up to 8; >= 5,000 runs/s on all cores), with, from the 1-thread study,
  the processor time a run takes on the library's threads and on the
  calling thread; and the machine's own scaling (the same runs made on N
  threads at once without a study: what N threads can give at most);
- the same study (and one of 3,000 runs) written into a directory, by
  threads, against 1 thread (the same targets);
- a 30,000-run study (1,000 subjects x 3 cells x 10 conditions) into a
  directory: the tables ready <= 1 s after the last run, peak memory
  <= 500 MB;
- 1,000,000 runs of the bundled size into a directory: peak memory <= 1 GB
  (today's would need the memory extrapolated from the 30,000-run study);
- Dask, 2 local workers x 1 thread, against 2 threads: >= 0.8x.

Each measurement runs in a process of its own (its peak memory is that
process's).  Run by `make bench`; from the project's root:

    PYTHONPATH=python /usr/bin/python3 bench/study_bench.py

BENCH_ROUNDS (default 3) sets the rounds of the runs-per-second tables;
BENCH_SUBJECTS (default 1000) scales the 30,000-run study, BENCH_MILLION
(default 1000000) the large one; BENCH_BASELINE=0 skips today's runs of
the large studies.
"""

from __future__ import annotations

import json
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
# Rounds of the runs-per-second tables, each over every thread count.
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "3"))
ROOT = HERE.parent
BUNDLED = ROOT / "examples" / "study" / "four_words.toml"
WORDS = [["bi", "ku", "ta"], ["do", "ra", "pe"], ["lu", "go", "mi"], ["ne", "si", "fa"]]


def _modules(which: str):
    sys.path.insert(0, str(HERE))
    import unitlearn
    if which == "today":
        import study_baseline as module
    else:
        from unitlearn import study as module
    return unitlearn, module


def _study(which: str, shape: str, subjects: int = 30):
    """The bundled study, or `conditions` x 3 cells x `subjects` of the
    bundled size (conditions differing in the seed of their stream)."""
    unitlearn, module = _modules(which)
    if shape == "bundled":
        conditions = [module.Condition.artificial("continuous", WORDS, 1200, seed=2024),
                      module.Condition.artificial("records", WORDS, 1200, seed=2024,
                                                  record_words=10)]
        cells = {"decay": [0.01, 0.02, 0.04]}
    else:
        count, cells_n = (10, 3) if shape == "wide" else (10, 10)
        conditions = [module.Condition.artificial(f"c{n}", WORDS, 1200, seed=2024 + n,
                                                  record_words=10 if n % 2 else None)
                      for n in range(count)]
        cells = {"decay": [0.01 + 0.005 * k for k in range(cells_n)]}
    params = unitlearn.Params(decay=0.02, interference=0.01, min_units=1, max_units=3,
                              max_items=6, new_weight=1, match_bonus=0.5, repeat_bonus=0.5,
                              threshold=1)
    extra = {} if which == "today" else {"allow_large": True}
    return module, module.Study(conditions, params, grid=cells, subjects=subjects, top_k=4,
                                **extra)


def one(case: dict) -> dict:
    """One measurement, in this process."""
    which, task = case["which"], case["task"]
    if task == "threads":
        subjects = case.get("subjects", 30)
        _, study = _study(which, "bundled", subjects)
        best = None
        for _ in range(case.get("repeat", 3)):
            with tempfile.TemporaryDirectory() as out:
                started = time.perf_counter()
                process, calling = time.process_time(), time.thread_time()
                if case.get("directory"):
                    study.run(case["jobs"], progress=False, out=out, figures=False)
                else:
                    study.run(case["jobs"], progress=False)
                elapsed = time.perf_counter() - started
                calling = time.thread_time() - calling
                process = time.process_time() - process
            if best is None or elapsed < best:
                best, held = elapsed, {"calling": calling, "runs": process - calling}
        out = {"runs_per_s": 6 * subjects / best}
        out.update({k: v / (6 * subjects) for k, v in held.items()})
        return out
    if task == "alone":
        return _alone(case["jobs"])
    if task == "paired":
        return _paired(case["jobs"], case.get("pairs", 9))
    if task in ("large", "wide"):
        module, study = _study(which, "wide" if task == "wide" else "large", case["subjects"])
        runs = len(study.planned) if which == "today" else study.size.runs
        with tempfile.TemporaryDirectory() as out:
            started = time.perf_counter()
            if which == "today":
                # Today: the runs, then the tables made once, then saved.
                by_name = {c.name: c for c in study.conditions}
                import concurrent.futures
                outputs = []
                with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
                    futures = [pool.submit(module._engine, job, prm,
                                           by_name[job.condition].stream)
                               for job, prm in zip(study._runs, study.parameter_files())]
                    for future in concurrent.futures.as_completed(futures):
                        job, outcome, recorder = future.result()
                        outputs.append(module._rows(job, by_name[job.condition], outcome,
                                                    recorder))
                last_run = time.perf_counter()
                study.tables = module._combine(outputs, list(study.grid))
                study.save(out)
            else:
                from unitlearn.study import store
                marks = {}
                add = store.Output.add_lines

                def timed_add(self, chunk, lines):
                    add(self, chunk, lines)
                    marks["last"] = time.perf_counter()
                store.Output.add_lines = timed_add
                study.run(progress=False, out=out)
                last_run = marks["last"]
            ready = time.perf_counter()
        return {"runs": runs, "seconds": ready - started, "runs_per_s": runs / (ready - started),
                "ready_after_last_run": ready - last_run}
    if task == "dask":
        from distributed import Client, LocalCluster
        _, study = _study(which, "bundled", case["subjects"])
        runs = 6 * case["subjects"]
        if case["workers"]:
            with LocalCluster(n_workers=case["workers"], threads_per_worker=1, processes=True,
                              dashboard_address=None) as cluster, Client(cluster) as client:
                study.run(client=client, progress=False)  # warm the workers
                started = time.perf_counter()
                study.run(client=client, progress=False)
                elapsed = time.perf_counter() - started
        else:
            study.run(2, progress=False)
            started = time.perf_counter()
            study.run(2, progress=False)
            elapsed = time.perf_counter() - started
        return {"runs_per_s": runs / elapsed}
    raise ValueError(task)


def _alone(jobs: int) -> dict:
    """The processor time a run takes when `jobs` threads each make the
    same 24 runs of the bundled study at once, without a study."""
    import threading

    from unitlearn import _native, scoring

    _, study = _study("new", "bundled", 30)
    plan = study._plan
    runs, condition, files = plan.batch(plan.memory_batches(plan.chunks())[0])
    part = scoring.batch_parts(runs[:24], condition, files[:24])[0]
    best = None
    for _ in range(3):
        times = []

        def work():
            times.append(_native.score_batch(*part.native, None)["unlocked_seconds"])

        threads = [threading.Thread(target=work) for _ in range(jobs)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        mean = sum(times) / len(times) / 24
        best = mean if best is None else min(best, mean)
    return {"cpu_per_run": best}


def _paired(jobs: int, pairs: int) -> dict:
    """The bundled study in memory on 1 thread and on `jobs` in turn, in one
    process, `pairs` times: the median of the pairs' ratios of runs per
    second (each pair taken in the same few tenths of a second, while the
    machine's speed holds)."""
    import statistics

    _, study = _study("new", "bundled", 30)
    study.run(jobs, progress=False)
    ratios = []
    for _ in range(pairs):
        started = time.perf_counter()
        study.run(1, progress=False)
        one = time.perf_counter() - started
        started = time.perf_counter()
        study.run(jobs, progress=False)
        ratios.append(one / (time.perf_counter() - started))
    return {"ratio": statistics.median(ratios), "low": min(ratios), "high": max(ratios)}


def measure(case: dict) -> dict:
    """`one(case)` in a process of its own, with its peak memory."""
    env = dict(os.environ, PYTHONPATH=str(ROOT / "python"))
    process = subprocess.Popen([sys.executable, __file__, "--one", json.dumps(case)], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    stdout = process.stdout.read()
    stderr = process.stderr.read()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = status
    if status != 0:
        raise RuntimeError(f"{case}: {stderr.decode()[-2000:]}")
    out = json.loads(stdout.decode().strip().splitlines()[-1])
    out["peak_mb"] = usage.ru_maxrss / 1024
    return out


def verdict(ok: bool) -> str:
    return "met" if ok else "NOT met"


def main() -> None:
    cores = os.cpu_count() or 1
    print(f"Study benchmark on {cores} cores (today: the study module before chunks, measured "
          f"in the same run)")
    threads = sorted({1, 2, 4, 8, cores})
    for subjects, repeat, label in ((30, 3, "Bundled study (180 runs of 3,600 syllables)"),
                                    (500, 1, "The bundled study with 500 subjects (3,000 "
                                     "runs: the fixed costs of a study spread)")):
        # Rounds over every thread count in turn, the best of each kept: the
        # machine's speed drifts over seconds, and a ratio to 1 thread holds
        # only between figures taken in the same stretch.
        print(f"\n{label}, in memory, best of {ROUNDS} rounds of {repeat}:")
        print(f"{'threads':>8} {'runs/s':>9} {'x 1 thread':>11} {'target':>8} {'today':>9} "
              f"{'vs today':>9}")
        best: dict[int, dict] = {}
        for _ in range(ROUNDS):
            for jobs in threads:
                got = measure({"which": "new", "task": "threads", "jobs": jobs,
                               "subjects": subjects, "repeat": repeat})
                if jobs not in best or got["runs_per_s"] > best[jobs]["runs_per_s"]:
                    best[jobs] = got
        one_thread = best[1]["runs_per_s"]
        for jobs in threads:
            new = best[jobs]["runs_per_s"]
            old = measure({"which": "today", "task": "threads", "jobs": jobs,
                           "subjects": subjects, "repeat": repeat})["runs_per_s"]
            scale = new / one_thread
            target = f">= {0.8 * jobs:.1f}" if jobs <= 8 else ">= 5000/s"
            ok = scale >= 0.8 * jobs if jobs <= 8 else new >= 5000
            print(f"{jobs:>8} {new:>9.0f} {scale:>11.2f} {target:>8} {old:>9.0f} "
                  f"{new / old:>8.2f}x  {verdict(ok)}")
        if subjects == 30:
            # The same ratios pair by pair, in one process: each pair taken
            # while the machine's speed holds.
            print(f"{'':>8} (each figure above is a process of its own, at its own moment of "
                  f"the machine's speed; the target's ratio is the paired one)")
            print(f"{'':>8} paired in one process (1 thread, then N, 9 times; median and range "
                  f"of the pairs' ratios):")
            for jobs in threads[1:]:
                got = measure({"which": "new", "task": "paired", "jobs": jobs})
                ok = got["ratio"] >= 0.8 * jobs if jobs <= 8 else True
                print(f"{jobs:>8} {'':>9} {got['ratio']:>11.2f} ({got['low']:.2f}-"
                      f"{got['high']:.2f})" + (f"  {verdict(ok)}" if jobs <= 8 else ""))
        got = best[1]
        print(f"{'':>8} processor time a run on 1 thread: {1e3 * got['runs']:.3f} ms on the "
              f"library's threads (the runs, their scores and columns), "
              f"{1e3 * got['calling']:.3f} ms on the calling thread (queueing chunks, making "
              f"their columns into arrays, the join)")

    # What the machine gives: the same runs made on N threads at once, each
    # thread on its own (no study around them), against 1 thread.
    print(f"\nThe machine's own scaling: 24 runs of the bundled study made on each of N threads "
          f"at once, no study around them (processor time a run, best of {ROUNDS} rounds):")
    alone = {}
    for _ in range(ROUNDS):
        for jobs in threads:
            got = measure({"which": "new", "task": "alone", "jobs": jobs})
            if jobs not in alone or got["cpu_per_run"] < alone[jobs]["cpu_per_run"]:
                alone[jobs] = got
    for jobs in threads:
        got = alone[jobs]
        print(f"{jobs:>8} {1e3 * got['cpu_per_run']:.3f} ms a run, "
              f"{got['cpu_per_run'] / alone[1]['cpu_per_run']:.2f}x 1 thread's: at most "
              f"{jobs * alone[1]['cpu_per_run'] / got['cpu_per_run']:.2f}x 1 thread's runs/s")

    for subjects, repeat in ((30, 3), (500, 1)):
        print(f"\nThe bundled study with {subjects} subjects ({6 * subjects:,} runs) into a "
              f"directory (tables, summary and study.json, no figures), best of {repeat}:")
        print(f"{'threads':>8} {'runs/s':>9} {'x 1 thread':>11} {'target':>8}")
        one_thread = None
        for jobs in sorted({1, 2, 4, 8, cores}):
            new = measure({"which": "new", "task": "threads", "jobs": jobs,
                           "subjects": subjects, "repeat": repeat,
                           "directory": True})["runs_per_s"]
            one_thread = one_thread or new
            scale = new / one_thread
            target = f">= {0.8 * jobs:.1f}" if jobs <= 8 else ">= 5000/s"
            ok = scale >= 0.8 * jobs if jobs <= 8 else new >= 5000
            print(f"{jobs:>8} {new:>9.0f} {scale:>11.2f} {target:>8}  {verdict(ok)}")

    subjects = int(os.environ.get("BENCH_SUBJECTS", "1000"))
    baseline = os.environ.get("BENCH_BASELINE", "1") != "0"
    runs = 30 * subjects
    print(f"\nA {runs:,}-run study ({subjects:,} subjects x 3 cells x 10 conditions), all cores, "
          f"tables written into a directory:")
    new = measure({"which": "new", "task": "wide", "subjects": subjects})
    print(f"  now:   {new['seconds']:.1f} s ({new['runs_per_s']:.0f} runs/s), tables ready "
          f"{new['ready_after_last_run']:.2f} s after the last run (target <= 1 s: "
          f"{verdict(new['ready_after_last_run'] <= 1)}), peak memory {new['peak_mb']:.0f} MB "
          f"(target <= 500 MB: {verdict(new['peak_mb'] <= 500)})")
    old = None
    if baseline:
        old = measure({"which": "today", "task": "wide", "subjects": subjects})
        print(f"  today: {old['seconds']:.1f} s ({old['runs_per_s']:.0f} runs/s), tables ready "
              f"{old['ready_after_last_run']:.2f} s after the last run, peak memory "
              f"{old['peak_mb']:.0f} MB")
        print(f"  ratio now/today: time {new['seconds'] / old['seconds']:.2f}, ready "
              f"{new['ready_after_last_run'] / old['ready_after_last_run']:.3f}, peak memory "
              f"{new['peak_mb'] / old['peak_mb']:.3f}")

    million = int(os.environ.get("BENCH_MILLION", "1000000"))
    print(f"\n{million:,} runs of the bundled size (10 conditions x 10 cells x "
          f"{million // 100:,} subjects), all cores, into a directory:")
    big = measure({"which": "new", "task": "large", "subjects": million // 100})
    line = (f"  now:   {big['seconds']:.1f} s ({big['runs_per_s']:.0f} runs/s), peak memory "
            f"{big['peak_mb']:.0f} MB (target <= 1 GB: {verdict(big['peak_mb'] <= 1024)})")
    print(line)
    if old is not None:
        per_run = old["peak_mb"] / runs
        print(f"  today: not run; at its {per_run * 1024:.0f} KB a run measured above it would "
              f"need about {per_run * million / 1024:.1f} GB; ratio now/today "
              f"{big['peak_mb'] / (per_run * million):.4f}")

    dask_subjects = 500
    print(f"\nDask, 2 local workers x 1 thread, against 2 threads ({6 * dask_subjects:,} runs "
          f"of the bundled study):")
    for which in ("new", "today"):
        on_dask = measure({"which": which, "task": "dask", "subjects": dask_subjects,
                           "workers": 2})["runs_per_s"]
        threads = measure({"which": which, "task": "dask", "subjects": dask_subjects,
                           "workers": 0})["runs_per_s"]
        label = "now:  " if which == "new" else "today:"
        print(f"  {label} {on_dask:.0f} runs/s on Dask, {threads:.0f} on 2 threads: "
              f"{on_dask / threads:.2f}x" + (f" (target >= 0.8x: "
                                              f"{verdict(on_dask / threads >= 0.8)})"
                                              if which == "new" else ""))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--one":
        print(json.dumps(one(json.loads(sys.argv[2]))))
    else:
        main()
