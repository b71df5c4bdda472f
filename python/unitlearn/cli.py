"""The command line:

    python3 -m unitlearn study STUDY.toml --out DIR [--jobs N] [--scheduler ADDRESS]
                               [--resume] [--no-figures] [--yes]
    python3 -m unitlearn plot DIR
    python3 -m unitlearn check prm98.tmp [--directory DIR] | STUDY.toml
    python3 -m unitlearn experiments [NAMES] --out DIR [--subjects N] [--jobs N]
                                   [--rule luce|softmax|parse] [--tau T] [--fit]
    python3 -m unitlearn fit FIT.toml --out DIR [--jobs N] [--scheduler ADDRESS]
                             [--scheduler-timeout SECONDS] [--resume]

`study` runs a study (on every core, or on the Dask cluster whose scheduler
is at ADDRESS), writes its tables into DIR as the runs end, then
summary.csv, its figures and study.json, and prints the summary; `--resume`
finishes a study that DIR holds part of.  `plot` draws the figures of a
saved study.  `check` prints a parameter file as the program reads it, with
warnings (a study file: every run's parameter file against its condition's
stream); its exit status is 0 when nothing is flagged, 1 when something
is, 2 when the file cannot be read as a run reads it.  `experiments` runs
the battery of classic experiments (or those NAMED) and writes its report
(report.md, report.csv, report.png) into DIR.

A study or plot command that cannot go on says why in one line on standard
error and ends with: 2 (the study file, the arguments, the directory, a
saved study), 3 (writing failed midway), 4 (the cluster was lost or never
answered), 130 (Ctrl+C); 1 when some runs failed.

`fit` fits the model to the human results of a fit file and writes
candidates.csv, predictions.csv, fit.csv, fit.md, the figure and fit.json
into DIR (see `unitlearn.fit`); `--resume` goes on from what DIR holds.
Its errors and statuses are the study's (4: the cluster was lost or never
answered).
"""

from __future__ import annotations

import argparse
import sys
import time
from pathlib import Path


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        # One line, not the usage and the message.
        self.exit(2, f"{self.prog}: {message}\n")


def _positive(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be 1 or more, not {value}")
    return value


def _seconds(text: str) -> float:
    """A wait: more than 0 seconds and finite (0 or less would fail every
    connection before it is tried)."""
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number of seconds: {text!r}") from None
    if not 0 < value < float("inf"):
        raise argparse.ArgumentTypeError(f"must be more than 0 seconds, not {text}")
    return value


def error_line(path, error: Exception) -> str:
    """A file's error in one line, naming the file once: many messages name
    it already, and an OSError says its reason, not its errno."""
    text = str(error.strerror or error) if isinstance(error, OSError) else str(error)
    return text if text.startswith(f"{path}: ") else f"{path}: {text}"


def _connect(address: str, timeout: float):
    from distributed import Client

    from .study import StudyError

    try:
        return Client(address, timeout=timeout)
    except (ValueError, TypeError) as error:
        raise StudyError(f"--scheduler {address}: not a scheduler address (tcp://HOST:PORT): "
                         f"{error}") from None
    except OSError:
        raise StudyError(f"--scheduler {address}: no scheduler answered within {timeout:g} s",
                         4) from None


def _quiet_client() -> None:
    """The Dask client logs a lost connection with its traceback, and goes
    on logging its attempts to reconnect: the command says it once itself."""
    import logging

    for name in list(logging.root.manager.loggerDict):
        if name == "distributed" or name.startswith("distributed."):
            logging.getLogger(name).setLevel(logging.CRITICAL + 1)


def _said(error, client) -> int:
    """A StudyError in one line on standard error; its status."""
    if client is not None and error.status == 4:
        # Closing a client whose scheduler is gone logs its attempts to
        # reconnect, with tracebacks: the loss has been said once.
        import logging
        logging.disable(logging.CRITICAL)
    print(error, file=sys.stderr)
    return error.status


def _close(client) -> None:
    if client is not None:
        try:
            client.close(timeout=2)
        except Exception:  # noqa: BLE001 - a lost cluster cannot be closed cleanly
            pass


def _add_scheduler_timeout(command: argparse.ArgumentParser) -> None:
    command.add_argument("--scheduler-timeout", type=_seconds, default=30.0, metavar="SECONDS",
                         help="how long to wait for the scheduler to answer (default 30)")


def _study(args) -> int:
    from . import study as study_module
    from .study import StudyError, store

    try:
        study = study_module.from_toml(args.study_file, allow_large=args.yes)
    except (ValueError, KeyError, TypeError, OSError) as error:
        print(error_line(args.study_file, error), file=sys.stderr)
        return 2
    print(f"{study.name}: {study.size}", file=sys.stderr)
    out = Path(args.out)
    client = None
    try:
        # The directory is met before any run, and before the cluster.
        store.usable_directory(out)
        if args.scheduler:
            client = _connect(args.scheduler, args.scheduler_timeout)
            _quiet_client()
        started = time.perf_counter()
        try:
            study.run(args.jobs, client=client, out=out,
                      resume=out if args.resume else None, figures=not args.no_figures)
        finally:
            for note in study.notes:
                print(note, file=sys.stderr)
        elapsed = time.perf_counter() - started
    except StudyError as error:
        return _said(error, client)
    except KeyboardInterrupt:
        print("interrupted", file=sys.stderr)
        return 130
    finally:
        _close(client)
    grid = list(study.grid)
    summary, failed, runs = study.summary, study.failed, study.size.runs
    where = f"the cluster at {args.scheduler}" if args.scheduler else \
        f"{args.jobs or 'all'} thread(s)"
    ran = getattr(study, "run_seconds", None) or elapsed
    now = getattr(study, "runs_now", runs)
    tail = f"{failed} failed; tables in {out}/ ({elapsed:.2f} s with the summary and figures)"
    if now == 0:
        # A resume over a complete study: a rate of runs not run would mislead.
        print(f"{study.name}: {runs} runs, nothing left to run (all {runs} on disk, checked), "
              f"{tail}")
    elif now < runs:
        # The rate of the runs made now, not of those the resume found.
        print(f"{study.name}: {runs} runs on {where} in {ran:.2f} s ({now / ran:.1f} runs/s), "
              f"{tail}; resumed: {now} run now, {runs - now} on disk, checked")
    else:
        print(f"{study.name}: {runs} runs on {where} in {ran:.2f} s ({runs / ran:.1f} runs/s), "
              f"{tail}")
    top_k = study.top_k if study.top_k is not None else "k"
    print(study_module.format_summary(summary, grid, str(top_k)))
    if study.test_summary is not None:
        from . import test_phase
        print()
        print(test_phase.format_summary(study.test_summary, ["condition", *grid]))
    if study.baselines:
        from . import baselines
        table = baselines.study_table(study)
        table.to_csv(out / "baselines.csv", index=False, lineterminator="\n")
        means = table.groupby(["condition", "baseline"], sort=False)[
            ["token_fscore", "type_fscore", "boundary_noedge_fscore", *baselines.TEST_COLUMNS]].mean()
        print("baselines (mean across subjects; baselines.csv):")
        print(means.round(3).to_string())
    return 1 if failed else 0


def _plot(args) -> int:
    from .study import StudyError, draw

    try:
        paths = draw(Path(args.directory))
    except StudyError as error:
        print(error, file=sys.stderr)
        return error.status
    except KeyboardInterrupt:
        print("interrupted", file=sys.stderr)
        return 130
    print(f"{args.directory}: {', '.join(p.name for p in paths)}")
    return 0


def _check(args) -> int:
    from . import check

    path = Path(args.parameter_file)
    if path.suffix.lower() == ".toml":
        if args.directory is not None:
            # A study's runs are checked against its conditions' streams:
            # there is no data file to look for in a directory.
            print(f"{path}: --directory applies to parameter files, not to a study file "
                  f"(its runs are checked against its conditions' streams)", file=sys.stderr)
            return 2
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


def _fit(args) -> int:
    from . import fit as fit_module
    from .study import StudyError, store

    try:
        fit_file = fit_module.from_toml(args.fit_file)
    except (ValueError, KeyError, TypeError, OSError) as error:
        print(error_line(args.fit_file, error), file=sys.stderr)
        return 2
    client = None
    try:
        # The directory is met before any run, and before the cluster.
        store.usable_directory(Path(args.out))
        if args.scheduler:
            client = _connect(args.scheduler, args.scheduler_timeout)
            _quiet_client()
    except StudyError as error:
        return _said(error, client)
    fit = fit_file.fit
    try:
        started = time.perf_counter()
        try:
            result = fit.run(args.jobs, client=client, out=args.out, resume=args.resume)
        except StudyError:
            raise
        except ValueError as error:
            print(error_line(args.fit_file, error), file=sys.stderr)
            return 2
        except RuntimeError as error:   # no candidate's runs all ended normally
            print(f"{args.fit_file}: {error}; the candidates are in {args.out}/",
                  file=sys.stderr)
            return 1
        elapsed = time.perf_counter() - started
        recovery = None
        if fit_file.truths:
            recovery = fit_module.recover(fit, fit_file.truths, fit_file.recovery_subjects,
                                          jobs=args.jobs, client=client)
    except StudyError as error:     # the cluster lost midway
        return _said(error, client)
    except KeyboardInterrupt:       # the candidates written are kept for --resume
        print("interrupted", file=sys.stderr)
        return 130
    finally:
        _close(client)
    fit_module.report.write(fit, result, args.out, recovery)
    runs = result.evaluated * fit.evaluator.subjects * len({p.condition for p in fit.human.fitted})
    print(f"{fit.name}: {len(result.records)} candidates ({result.evaluated} run now, "
          f"{runs} runs) in {elapsed:.2f} s; report in {args.out}/")
    print(fit_module.report.summary_line(fit, result))
    if recovery is not None:
        print(fit_module.report.recovery_markdown(recovery))
    return 0


def _experiments(args) -> int:
    from . import experiments
    from .study import StudyError, store

    try:
        selected = args.names or experiments.names()
        for name in selected:
            experiments.load(name)
        try:
            # The directory is met before any run.
            store.usable_directory(Path(args.out))
        except StudyError as error:
            print(error, file=sys.stderr)
            return error.status
        started = time.perf_counter()
        table = experiments.run_all(selected, subjects=args.subjects, jobs=args.jobs,
                                    out=args.out, rule=args.rule, tau=args.tau)
    except (ValueError, KeyError, TypeError, OSError) as error:
        print(f"experiments: {error}", file=sys.stderr)
        return 2
    print(f"{len(selected)} experiment(s) in {time.perf_counter() - started:.1f} s; "
          f"report in {args.out}/report.md")
    print(experiments.report.markdown_table(table))
    if args.fit:
        from .fit import battery
        fits = battery.battery_fits([experiments.load(n) for n in selected],
                                    subjects=args.subjects, jobs=args.jobs)
        fits.to_csv(Path(args.out) / "fit.csv", index=False, lineterminator="\n")
        text = battery.markdown(fits)
        with open(Path(args.out) / "report.md", "a", encoding="utf-8") as f:
            f.write("\n## Best-fit parameters\n\n" + battery.NOTE + "\n\n" + text + "\n")
        print()
        print(text)
    return 0


EXAMPLES = """examples:
  python3 -m unitlearn study examples/study/four_words.toml --out study-run
  python3 -m unitlearn study STUDY.toml --out DIR --jobs 4 --scheduler tcp://127.0.0.1:8786
  python3 -m unitlearn study STUDY.toml --out DIR --resume
  python3 -m unitlearn plot DIR
  python3 -m unitlearn check examples/language/prm98.tmp
  python3 -m unitlearn check run-directory/prm98.tmp --directory run-directory
  python3 -m unitlearn check examples/study/four_words.toml
  python3 -m unitlearn experiments --out experiments-run
  python3 -m unitlearn experiments saffran1996-exp1 aslin1998 --out DIR --subjects 60
  python3 -m unitlearn fit examples/fit/saffran1996_adults.toml --out fit-run
"""


def _add_workers(command: argparse.ArgumentParser, cluster: bool) -> None:
    """--jobs, and --scheduler where the command runs on a cluster too."""
    command.add_argument("--jobs", type=_positive, default=None, metavar="N",
                         help="threads (default: one per core)")
    if cluster:
        command.add_argument("--scheduler", default=None, metavar="ADDRESS",
                             help="run on the Dask cluster of this scheduler (tcp://host:port)")


def make_parser() -> argparse.ArgumentParser:
    """The command line's parser, every command and its arguments."""
    from . import __version__

    parser = _Parser(prog="python3 -m unitlearn",
                     description="Studies, fits, parameter-file checks and the "
                                 "battery of classic experiments.", epilog=EXAMPLES,
                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--version", action="version", version=f"unitlearn {__version__}")
    commands = parser.add_subparsers(dest="command", required=True, parser_class=_Parser)
    study = commands.add_parser(
        "study", help="run a study described by a TOML file",
        description="Runs a study (subjects x a parameter grid x conditions), writes its tables "
                    "into DIR as the runs end, then summary.csv, the figures and study.json, "
                    "and prints the summary.")
    study.add_argument("study_file", metavar="STUDY.toml",
                       help="the study file (examples/study/four_words.toml, say)")
    study.add_argument("--out", required=True, metavar="DIR",
                       help="directory for the tables, study.json and the figures")
    _add_workers(study, cluster=True)
    _add_scheduler_timeout(study)
    study.add_argument("--resume", action="store_true",
                       help="finish the study DIR holds part of: check what is on disk by "
                            "checksum and run only what is missing")
    study.add_argument("--no-figures", action="store_true", help="draw no figures")
    study.add_argument("--yes", action="store_true",
                       help="go on with a study beyond the sane bounds of runs, time or "
                            "stream length")
    plot = commands.add_parser(
        "plot", help="draw the figures of a saved study",
        description="Draws the figures of a saved study (curves, weights, segmentation and "
                    "the test phase's, each as SVG, PDF and PNG) into its directory.")
    plot.add_argument("directory", metavar="DIR",
                      help="a study's directory, as the study command wrote it")
    check = commands.add_parser(
        "check", help="read a parameter file as the program does",
        description="Prints a parameter file field by field as the program reads it and warns "
                    "of what is legal but almost surely a slip; a study file (.toml): every "
                    "run's parameter file against its condition's stream.  Exit status 0: "
                    "nothing flagged, 1: something flagged, 2: the reading stops (or the study "
                    "file cannot be made).")
    check.add_argument("parameter_file", metavar="prm98.tmp",
                       help="a parameter file, or a study file (STUDY.toml)")
    check.add_argument("--directory", default=None, metavar="DIR",
                       help="the run's directory, for the data file (default: the file's); "
                            "parameter files only: refused with a study file")
    battery = commands.add_parser(
        "experiments", help="run the battery of classic experiments, with a report",
        description="Runs the study files of examples/experiments/ (or those named) and sets "
                    "the model's effects beside the human ones: report.md, report.csv and "
                    "report.png in DIR, each study's tables under DIR/studies/.")
    battery.add_argument("names", nargs="*", metavar="NAME",
                         help="experiments to run, by name or by a study file's path (default: "
                              "all of examples/experiments/)")
    battery.add_argument("--out", required=True, metavar="DIR", help="directory for the report")
    battery.add_argument("--subjects", type=_positive, default=None, metavar="N",
                         help="subjects per experiment (default: each file's)")
    _add_workers(battery, cluster=False)
    battery.add_argument("--rule", default=None, choices=("luce", "softmax", "parse"),
                         help="the test phase's choice rule (default: each file's, else luce)")
    battery.add_argument("--tau", type=float, default=None, metavar="T",
                         help="the softmax temperature (alone: the softmax rule)")
    battery.add_argument("--fit", action="store_true",
                         help="also fit decay and interference per experiment and across all")
    fit = commands.add_parser(
        "fit", help="fit the model to human results (a fit file)",
        description="Searches the parameters of a fit file for those whose test results come "
                    "closest to the human ones; writes candidates.csv, predictions.csv, "
                    "fit.csv, fit.md, the figure and fit.json into DIR.")
    fit.add_argument("fit_file", metavar="FIT.toml",
                     help="the fit file (examples/fit/saffran1996_adults.toml, say)")
    fit.add_argument("--out", required=True, metavar="DIR",
                     help="directory for the candidates, the report and fit.json")
    _add_workers(fit, cluster=True)
    _add_scheduler_timeout(fit)
    fit.add_argument("--resume", action="store_true",
                     help="go on from the candidates DIR holds (the same fit file)")
    return parser


def main(argv: list[str] | None = None) -> int:
    args = make_parser().parse_args(argv)
    return {"study": _study, "plot": _plot, "check": _check, "experiments": _experiments,
            "fit": _fit}[args.command](args)
