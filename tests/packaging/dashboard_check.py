#!/usr/bin/env python3
"""The Grafana dashboard reads only series that exist: each name in its queries is one the
metrics page serves or one the shipped rules record. Arguments: the dashboard, the rules file,
the source of the metrics page."""
import json
import re
import sys

dashboard, rules, page_source = sys.argv[1:4]
with open(dashboard, encoding="utf-8") as f:
    board = json.load(f)
with open(rules, encoding="utf-8") as f:
    known = set(re.findall(r"^\s*- record: (\S+)", f.read(), re.M))
with open(page_source, encoding="utf-8") as f:
    served = set(re.findall(r"\b(sondrel_[a-z_]+)", f.read()))
# A histogram serves _bucket, _sum and _count beside its name.
for name in list(served):
    served |= {name + "_bucket", name + "_sum", name + "_count"}
known |= served

problems = []
queries = [t["expr"] for p in board["panels"] for t in p.get("targets", [])]
queries += [v["query"]["query"] for v in board["templating"]["list"]]
for query in queries:
    for name in re.findall(r"\bsondrel[_:][a-z0-9_:]+", query):
        if name not in known:
            problems.append(f"{name} in {query!r} is neither served nor recorded")
if not board["panels"]:
    problems.append("no panels")
for problem in problems:
    print(problem, file=sys.stderr)
sys.exit(1 if problems else 0)
