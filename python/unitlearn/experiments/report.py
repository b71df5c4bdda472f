"""The battery's report: Markdown, CSV and one figure."""

from __future__ import annotations

import math
from pathlib import Path

import pandas as pd

BASELINE_HEADS = {"tp_forward": "TP fwd", "tp_backward": "TP bwd",
                  "mutual_information": "MI"}
VERDICT_COLOURS = {"same direction": "#2a7f3f", "opposite": "#b8322a",
                   "no reliable effect": "#8a8a8a"}


def _number(x, digits=3) -> str:
    if x is None or (isinstance(x, float) and math.isnan(x)):
        return "–"
    if isinstance(x, float) and math.isinf(x):
        return "∞" if x > 0 else "−∞"
    return f"{x:.{digits}g}" if abs(x) < 1e-3 and x else f"{x:.{digits}f}"


def _p(p) -> str:
    if p is None or (isinstance(p, float) and math.isnan(p)):
        return "–"
    return "< 0.001" if p < 0.001 else f"{p:.3f}"


def markdown_table(table: pd.DataFrame) -> str:
    """The report's table: per human result, the human side beside the
    model's mean ± SE, t, p, d and the verdict."""
    # The baselines' columns (unitlearn.baselines), when the table has them.
    extra = [c for c in BASELINE_HEADS if c in table.columns]
    lines = ["| Experiment | Human result | Human | Model (mean ± SE) | t | p | d | Verdict |"
             + "".join(f" {BASELINE_HEADS[c]} |" for c in extra),
             "|---|---|---|---|---|---|---|---|" + "---|" * len(extra)]
    for r in table.itertuples(index=False):
        human = r.human + (" (approx.)" if r.approximate else "")
        lines.append(f"| {r.experiment} | {r.claim} | {human} | "
                     f"{_number(r.mean)} ± {_number(r.se)} | {_number(r.t, 2)} | {_p(r.p)} | "
                     f"{_number(r.d, 2)} | {r.verdict} |"
                     + "".join(f" {_number(getattr(r, c))} |" for c in extra))
    return "\n".join(lines)


def figure(table: pd.DataFrame, out: Path) -> None:
    """One figure: each human result's model effect as t, coloured by the
    verdict, the expected direction marked."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    labels = [f"{r.experiment}: {r.claim[:48]}" for r in table.itertuples()]
    # Each t with the sign the human result expects as positive.
    t = [0.0 if math.isnan(v) else max(-20.0, min(20.0, v if e == "positive" else -v))
         for v, e in zip(table["t"], table["expect"])]
    fig, ax = plt.subplots(figsize=(9, 0.45 * len(table) + 1.2))
    ax.barh(range(len(t)), t, color=[VERDICT_COLOURS[v] for v in table["verdict"]])
    for row, value in enumerate(table["t"]):
        if math.isnan(value):  # no spread to test against
            ax.text(0.3, row, "no t (no spread)", va="center", fontsize=7, color="#555555")
    ax.axvline(0, color="black", linewidth=0.8)
    for edge in (-2, 2):
        ax.axvline(edge, color="grey", linewidth=0.5, linestyle=":")
    ax.set_yticks(range(len(t)), labels, fontsize=7)
    ax.invert_yaxis()
    ax.set_xlabel("model effect, t (clipped at ±20; the sign the human result expects is +)")
    handles = [plt.Rectangle((0, 0), 1, 1, color=c) for c in VERDICT_COLOURS.values()]
    ax.legend(handles, VERDICT_COLOURS.keys(), fontsize=7, loc="lower right")
    fig.tight_layout()
    from ..plot import save
    save(fig, out / "report")  # SVG bytes the same for the same figure


def _rule(study) -> str:
    return study.test_rule if study.test_tau is None else \
        f"{study.test_rule} (tau {study.test_tau:g})"


def _named_counts(studies: dict) -> list[str]:
    """How often the named part-words were heard, beside the words: a
    random order matches a design's counts only on average."""
    out = []
    for name, study in studies.items():
        for c in study.conditions:
            if not c.named.get("part_words") or c.design is None:
                continue
            heard: dict[str, list[int]] = {}
            for n in range(1, study.subjects + 1):
                drawn = c.design.draw(c.for_subject(n).design_seed)
                for unit in (*c.named["part_words"], *drawn.words):
                    heard.setdefault(unit, []).append(
                        drawn.part_words.get(unit, drawn.counts.get(unit, 0)))
            mean = ", ".join(f"{u} {sum(v) / len(v):.1f}" for u, v in heard.items())
            out.append(f"- {name}, {c.name}: tokens heard per subject, on average: {mean}")
    return out


def write(table: pd.DataFrame, studies: dict, out: Path) -> None:
    """report.md, report.csv, report.png/.svg/.pdf and each study's tables."""
    out.mkdir(parents=True, exist_ok=True)
    for name, study in studies.items():
        study.save(out / "studies" / name)
    table.to_csv(out / "report.csv", index=False, lineterminator="\n")
    figure(table, out)
    subjects = {name: s.subjects for name, s in studies.items()}
    notes = []
    for name, study in studies.items():
        for c in study.conditions:
            for n in range(1, study.subjects + 1):
                for note in c.for_subject(n).notes:
                    notes.append(f"- {name}, {c.name}, subject {n}: {note}")
    text = [
        "# The battery beside its human results", "",
        f"Subjects per experiment: {', '.join(f'{k} {v}' for k, v in subjects.items())}.",
        "Choice rule: " + ", ".join(sorted({_rule(s) for s in studies.values()})) + ".",
        "Verdict: the model's effect in the human direction with p < 0.05 (same direction), "
        "in the other (opposite), or neither (no reliable effect).", "",
        markdown_table(table), "",
        "Model measures:", "",
        *[f"- {r.experiment}: {r.model} ({r.runs} runs); human: {r.measure}; {r.source}"
          for r in table.itertuples()], ""]
    notes += _named_counts(studies)
    if notes:
        text += ["Design notes:", "", *notes[:50], ""]
    (out / "report.md").write_text("\n".join(text), encoding="utf-8")
