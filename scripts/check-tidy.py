#!/usr/bin/env python3
"""Runs clang-tidy (the checks of .clang-tidy) over every tracked C/C++ source; exits 1 on any finding.

    scripts/check-tidy.py [-j N] [--cache DIR] [BUILD]

BUILD is a configured and built clang build folder with compile_commands.json (default build-fuzz,
the one CI builds with clang; generated headers must exist, so build it first). A finding in one of
our headers is reported through the sources that include it.

clang-tidy takes about 14 CPU-minutes over the tree, so each source's result is kept in a cache
(.ci-cache/tidy unless --cache or $TIRVASSO_TIDY_CACHE names another folder). Its key is a hash of
clang-tidy's version, the configuration it applies to the source (as --dump-config shows it, so a
comment in .clang-tidy checks nothing again), the compile command, the preprocessed source and the
text of our files it includes (for the NOLINT comments that preprocessing drops), so only the
sources a change reaches are checked again. Paths inside the checkout are hashed relative to it, so
checkouts in other folders share the cache. Entries unused for 30 days are removed.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import threading
import time

TOP = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".cxx")
LINE_MARKER = re.compile(rb'^# \d+ "([^"]+)"', re.MULTILINE)
DIAGNOSTIC = re.compile(r"^\S.*?:\d+:\d+: (warning|error|note): ")
CACHE_FORMAT = b"check-tidy 2\n"
PLACEHOLDER = "\x01checkout\x01"
UNUSED_DAYS = 30


def tool(names):
    for name in names:
        if name and shutil.which(name):
            return name
    sys.exit(f"check-tidy: none of {', '.join(n for n in names if n)} is installed (scripts/install-deps.sh)")


# The benchmarks' C peers are the other side of a comparison, built by bench/side-by-side.sh
# outside the CMake tree, as small as a peer can be: they are not the program's code.
OUTSIDE_THE_BUILD = ("bench/peers/",)


def tracked_sources():
    out = subprocess.run(["git", "-C", TOP, "ls-files", "-z"], check=True, capture_output=True).stdout
    return [os.path.join(TOP, p) for p in out.decode().split("\0")
            if p.endswith(SOURCE_SUFFIXES) and not p.startswith(OUTSIDE_THE_BUILD)]


def effective_config(tidy, build, source):
    """The check configuration clang-tidy applies to a source (every .clang-tidy on its way up, merged)."""
    run = subprocess.run([tidy, "--dump-config", "-p", build, source], check=True, capture_output=True)
    return run.stdout


def preprocess_arguments(entry):
    """The entry's compile command turned into one that writes the preprocessed source to stdout."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out = []
    skip = False
    for arg in args:
        if skip:
            skip = False
        elif arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
        elif arg in ("-c", "-MD", "-MMD") or arg.startswith(("-MF", "-MT", "-MQ")):
            pass
        else:
            out.append(arg)
    return out + ["-E", "-o", "-"]


def cache_key(entry, prefix):
    """The hash of everything a source's clang-tidy result depends on."""
    args = preprocess_arguments(entry)
    run = subprocess.run(args, cwd=entry["directory"], capture_output=True)
    if run.returncode != 0:
        return None, run.stderr.decode(errors="replace")
    # Paths inside the checkout are hashed relative to it, so a checkout elsewhere shares the cache.
    command = entry["command"] if "command" in entry else "\0".join(entry["arguments"])
    digest = hashlib.sha256(prefix)
    digest.update(command.replace(TOP, PLACEHOLDER).encode() + b"\0")
    digest.update(run.stdout.replace(TOP.encode(), PLACEHOLDER.encode()))
    ours = set()
    for path in LINE_MARKER.findall(run.stdout):
        real = os.path.realpath(os.path.join(entry["directory"], path.decode(errors="replace")))
        if real.startswith(TOP + os.sep) and os.path.isfile(real):  # not <built-in> and the like
            ours.add(real)
    for path in sorted(ours):
        digest.update(b"\0" + os.path.relpath(path, TOP).encode() + b"\0")
        with open(path, "rb") as f:
            digest.update(f.read())
    return digest.hexdigest(), None


def check(source, entry, build, tidy, prefix, cache):
    """(source, findings text, from cache); findings text is empty when the source is clean."""
    key, error = cache_key(entry, prefix + effective_config(tidy, build, source))
    if key is None:
        return source, f"{source}: the compile command failed to preprocess it:\n{error}", False
    stored = os.path.join(cache, key[:2], key)
    try:
        with open(stored, "rb") as f:
            text = f.read()
        os.utime(stored)
        if text.startswith(CACHE_FORMAT):
            return source, text[len(CACHE_FORMAT):].decode().replace(PLACEHOLDER, TOP), True
    except FileNotFoundError:
        pass
    run = subprocess.run([tidy, "--quiet", "-p", build, "--warnings-as-errors=*", source],
                         cwd=TOP, capture_output=True)
    findings = run.stdout.decode(errors="replace")
    if run.returncode != 0 and not findings.strip():
        findings = f"{source}: {tidy} failed (exit {run.returncode}):\n" + run.stderr.decode(errors="replace")
    if run.returncode < 0:  # killed: nothing worth keeping
        return source, findings, False
    if run.returncode == 0:
        findings = ""
    os.makedirs(os.path.dirname(stored), exist_ok=True)
    temporary = f"{stored}.{os.getpid()}.{threading.get_ident()}"
    with open(temporary, "wb") as f:
        f.write(CACHE_FORMAT + findings.replace(TOP, PLACEHOLDER).encode())
    os.replace(temporary, stored)
    return source, findings, False


def blocks(findings):
    """clang-tidy's output cut into diagnostics, each with its notes and source lines."""
    out = []
    for line in findings.splitlines(keepends=True):
        if not out or (DIAGNOSTIC.match(line) and not DIAGNOSTIC.match(line).group(1) == "note"):
            out.append("")
        out[-1] += line if line.endswith("\n") else line + "\n"
    return out


def prune(cache):
    limit = time.time() - UNUSED_DAYS * 86400
    for folder, _, files in os.walk(cache):
        for name in files:
            path = os.path.join(folder, name)
            try:
                if os.stat(path).st_mtime < limit:
                    os.remove(path)
            except FileNotFoundError:
                pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default=os.path.join(TOP, "build-fuzz"))
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--cache", default=os.environ.get("TIRVASSO_TIDY_CACHE", os.path.join(TOP, ".ci-cache", "tidy")))
    options = parser.parse_args()
    options.build = os.path.abspath(options.build)

    database = os.path.join(options.build, "compile_commands.json")
    if not os.path.isfile(database):
        sys.exit(f"check-tidy: no {database}; configure and build a clang build first, as .ci/run does:\n"
                 "  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTIRVASSO_FUZZ=ON && cmake --build build-fuzz")
    with open(database) as f:
        entries = {}
        for entry in json.load(f):
            path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
            entries.setdefault(path, entry)  # a source built twice is checked once

    tidy = tool([os.environ.get("CLANG_TIDY"), "clang-tidy-14", "clang-tidy"])
    version = subprocess.run([tidy, "--version"], check=True, capture_output=True).stdout
    prefix = CACHE_FORMAT + version

    sources = tracked_sources()
    missing = [s for s in sources if s not in entries]
    if missing:
        print("check-tidy: not in the compile database of " + options.build + " (add them to a target):", file=sys.stderr)
        for source in missing:
            print("  " + os.path.relpath(source, TOP), file=sys.stderr)
        return 1

    start = time.time()
    failed = []
    cached = 0
    shown = set()
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
        jobs = [pool.submit(check, s, entries[s], options.build, tidy, prefix, options.cache) for s in sources]
        for job in concurrent.futures.as_completed(jobs):
            source, findings, from_cache = job.result()
            cached += from_cache
            if findings:
                failed.append(source)
                for block in blocks(findings):
                    if block not in shown:  # a header's finding comes once for each source including it
                        shown.add(block)
                        sys.stdout.write(block)
    prune(options.cache)
    print(f"check-tidy: {len(sources)} sources ({cached} from the cache) in {time.time() - start:.0f} s, "
          f"{len(failed)} with findings", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
