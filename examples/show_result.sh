#!/bin/sh
# Shows a run: the parameters prm98.tmp gave it (as the program read them),
# the learned lexicon (the heaviest units first) and one learning curve per
# target.  The file is read with the
# unitlearn Python package (built by `make demo` and `make test`), which
# knows its layout: a unit holding line ends stays one unit.
# Usage: show_result.sh DIR
dir=${1:-.}
python_dir=$(dirname "$0")/../python
PYTHONPATH="$python_dir${PYTHONPATH:+:$PYTHONPATH}" exec /usr/bin/python3 - "$dir" <<'PYTHON'
import sys

import unitlearn


def number(value):
    # As the result file writes it: 7 significant digits, no 0 before the point.
    text = f"{value:.7g}"
    return text.replace("0.", ".", 1) if text.lstrip("-").startswith("0.") else text


def shown(text):
    return text.replace("\r", "\\r").replace("\n", "\\n")


reading = unitlearn.read_parameter_file(open(f"{sys.argv[1]}/prm98.tmp", "rb").read())
fields = reading.table()
print("Parameters (prm98.tmp, as the program read them):")
for name, index, value in zip(fields["name"], fields["index"], fields["value"]):
    if name != "target":
        print(f"  {name:<14} {number(value) if isinstance(value, float) else shown(value)}")
print("  targets        " + " ".join(shown(t) for t in fields[fields["name"] == "target"]["value"]))
print()

result = unitlearn.read_result(sys.argv[1])
lexicon = result.lexicon
print(f"Learned lexicon ({len(lexicon)} units, heaviest first):")
for unit, weight in zip(lexicon["unit"], lexicon["weight"]):
    print(f"  {shown(unit):<24} {number(weight)}")
if not result.complete:
    print("\nThe run did not end normally: the result file has no curves.")
    sys.exit(0)
print("\nLearning curves (mean weight over each tenth of the stream):")
curves = result.curves
for start in range(0, len(curves), 10):
    curve = curves.iloc[start:start + 10]
    print(f"  {shown(str(curve['target'].iloc[0])):<12}"
          + "".join(f" {number(v):>8}" for v in curve["value"]))
PYTHON
