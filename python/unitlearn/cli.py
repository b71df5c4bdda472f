"""The command line:

    python3 -m unitlearn study STUDY.toml --out DIR [--jobs N] [--scheduler ADDRESS]
    python3 -m unitlearn check prm98.tmp | STUDY.toml
    python3 -m unitlearn experiments [NAMES] --out DIR [--subjects N] [--jobs N]
                                   [--rule luce|softmax|parse] [--tau T]

`study` runs a study (on every core, or on the Dask cluster whose scheduler
is at ADDRESS), writes its tables, study.json, summary.csv and its figures
into DIR, and prints the summary.  `check` prints a parameter file as the
program reads it, with warnings (a study file: every run's parameter file
against its condition's stream); its exit status is 0 when nothing is
flagged, 1 when something is, 2 when the file cannot be read as a run reads
it.  `experiments` runs the battery of classic experiments (or those
NAMED) and writes its report (report.md, report.csv, report.png) into DIR.
"""

from __future__ import annotations

import argparse
import sys
import time
from pathlib import Path


def _study(args) -> int:
    from . import plot, study as study_module

    try:
        study = study_module.from_toml(args.study_file)
    except (ValueError, KeyError, TypeError, OSError) as error:
        print(f"{args.study_file}: {error}", file=sys.stderr)
        return 2
    client = None
    if args.scheduler:
        from distributed import Client
        client = Client(args.scheduler)
    try:
        started = time.perf_counter()
        tables = study.run(args.jobs, client=client)
        elapsed = time.perf_counter() - started
    finally:
        if client is not None:
            client.close()
    out = Path(args.out)
    study.save(out)
    grid = list(study.grid)
    by = ["condition", *grid]
    plot.study_figures(tables, by, out)
    summary = study_module.summary(tables, grid)
    summary.to_csv(out / "summary.csv", index=False, lineterminator="\n")
    failed = int((tables.runs["status"] != 0).sum())
    where = f"the cluster at {args.scheduler}" if args.scheduler else \
        f"{args.jobs or 'all'} thread(s)"
    print(f"{study.name}: {len(tables.runs)} runs on {where} in {elapsed:.2f} s "
          f"({len(tables.runs) / elapsed:.1f} runs/s), {failed} failed; tables in {out}/")
    top_k = study.top_k if study.top_k is not None else "k"
    print(study_module.format_summary(summary, grid, str(top_k)))
    if not tables.test_scores.empty:
        from . import test_phase
        tested = test_phase.summarize(tables.test_scores, tables.runs, by)
        tested.to_csv(out / "test_summary.csv", index=False, lineterminator="\n")
        print()
        print(test_phase.format_summary(tested, by))
    return 1 if failed else 0


def _check(args) -> int:
    from . import check

    path = Path(args.parameter_file)
    if path.suffix.lower() == ".toml":
        from . import check_study
        text, status = check_study.report(path)
        print(text)
        return status
    try:
        data = path.read_bytes()
    except OSError as error:
        print(f"{path}: {error.strerror}", file=sys.stderr)
        return 2
    directory = Path(args.directory) if args.directory else path.parent
    text, status = check.report(data, directory, str(path))
    print(text)
    return status


def _experiments(args) -> int:
    from . import experiments

    try:
        selected = args.names or experiments.names()
        for name in selected:
            experiments.load(name)
        started = time.perf_counter()
        table = experiments.run_all(selected, subjects=args.subjects, jobs=args.jobs,
                                    out=args.out, rule=args.rule, tau=args.tau)
    except (ValueError, KeyError, TypeError, OSError) as error:
        print(f"experiments: {error}", file=sys.stderr)
        return 2
    print(f"{len(selected)} experiment(s) in {time.perf_counter() - started:.1f} s; "
          f"report in {args.out}/report.md")
    print(experiments.report.markdown_table(table))
    return 0


EXAMPLES = """examples:
  python3 -m unitlearn study examples/study/four_words.toml --out study-run
  python3 -m unitlearn study STUDY.toml --out DIR --jobs 4 --scheduler tcp://127.0.0.1:8786
  python3 -m unitlearn check examples/language/prm98.tmp
  python3 -m unitlearn check run-directory/prm98.tmp --directory run-directory
  python3 -m unitlearn check examples/study/four_words.toml
  python3 -m unitlearn experiments --out experiments-run
  python3 -m unitlearn experiments saffran1996-exp1 aslin1998 --out DIR --subjects 60
"""


def main(argv: list[str] | None = None) -> int:
    from . import __version__

    parser = argparse.ArgumentParser(prog="python3 -m unitlearn",
                                     description="Studies, parameter-file checks and the "
                                                 "battery of classic experiments.",
                                     epilog=EXAMPLES,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--version", action="version", version=f"unitlearn {__version__}")
    commands = parser.add_subparsers(dest="command", required=True)
    study = commands.add_parser("study", help="run a study described by a TOML file")
    study.add_argument("study_file", metavar="STUDY.toml")
    study.add_argument("--out", required=True, metavar="DIR",
                       help="directory for the tables, study.json and the figures")
    study.add_argument("--jobs", type=int, default=None, metavar="N",
                       help="threads (default: one per core)")
    study.add_argument("--scheduler", default=None, metavar="ADDRESS",
                       help="run on the Dask cluster of this scheduler (tcp://host:port)")
    check = commands.add_parser("check", help="read a parameter file as the program does, "
                                              "or check every run of a study file")
    check.add_argument("parameter_file", metavar="prm98.tmp|STUDY.toml")
    check.add_argument("--directory", default=None, metavar="DIR",
                       help="the run's directory, for the data file (default: the file's)")
    battery = commands.add_parser("experiments",
                                  help="run the battery of classic experiments, with a report")
    battery.add_argument("names", nargs="*", metavar="NAME",
                         help="experiments to run (default: all of examples/experiments/)")
    battery.add_argument("--out", required=True, metavar="DIR", help="directory for the report")
    battery.add_argument("--subjects", type=int, default=None, metavar="N",
                         help="subjects per experiment (default: each file's)")
    battery.add_argument("--jobs", type=int, default=None, metavar="N",
                         help="threads (default: one per core)")
    battery.add_argument("--rule", default=None, choices=("luce", "softmax", "parse"),
                         help="the test phase's choice rule (default: each file's, else luce)")
    battery.add_argument("--tau", type=float, default=None,
                         help="the softmax temperature (alone: the softmax rule)")
    args = parser.parse_args(argv)
    commands_run = {"study": _study, "check": _check, "experiments": _experiments}
    return commands_run[args.command](args)
