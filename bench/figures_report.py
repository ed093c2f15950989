# The report of a whole-program figures run, shared by bench/program-figures.sh and
# bench/wayland-figures.sh (imported from their inline scripts, with bench/ on PYTHONPATH):
# the results file read back, a median with its spread, and the table printed.
import statistics
from collections import defaultdict


def load(path):
    """(case, key) -> {round: value} from the lines "case round key value" (a value that is
    no number, a reading that failed, is left out)."""
    data = defaultdict(dict)
    for line in open(path):
        case, rnd, key, value = line.split()
        try:
            data[(case, key)][rnd] = float(value)
        except ValueError:
            pass
    return data


def spread(values, fmt):
    """The median as fmt prints it, with the range after it when there is more than one value;
    and the median itself."""
    values = sorted(values)
    med = statistics.median(values)
    if len(values) == 1:
        return fmt.format(med), med
    return f"{fmt.format(med)} ({fmt.format(values[0])}-{fmt.format(values[-1])})", med


def print_table(title, rows):
    """rows: (figure, measured, target, verdict)."""
    w0 = max(len(r[0]) for r in rows)
    w1 = max(len(r[1]) for r in rows + [("", "measured")])
    print(title)
    print(f"{'figure':<{w0}}  {'measured':<{w1}}  {'target':<7} verdict")
    for f, m, t, v in rows:
        print(f"{f:<{w0}}  {m:<{w1}}  {t:<7} {v}")
