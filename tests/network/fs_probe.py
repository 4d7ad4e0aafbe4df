#!/usr/bin/env python3
"""What a shared folder's file system does with the calls a fetch relies on, seen through two
mounts of the same share (two workstations): exclusive create (and whether two mounts creating
the same name at once leave exactly one winner), writing an existing file in place, append,
rename, link, fsync and the two kinds of lock. Prints one line per probe; changes nothing
outside a probe folder of its own.

    fs_probe.py MOUNT_A MOUNT_B [--races N]
"""
import argparse
import ctypes
import errno
import fcntl
import multiprocessing
import os
import shutil
import sys
import time


def err_name(e):
    return errno.errorcode.get(e.errno, str(e.errno)) if isinstance(e, OSError) else repr(e)


def attempt(fn):
    try:
        value = fn()
        return "ok" if value is None else f"ok ({value})"
    except OSError as e:
        return err_name(e)


def create_excl(path):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
    os.close(fd)


def racer(path, start_at, queue):
    while time.monotonic() < start_at:
        pass
    try:
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
        os.write(fd, str(os.getpid()).encode())
        os.close(fd)
        queue.put("won")
    except OSError as e:
        queue.put(err_name(e))


def race(dir_a, dir_b, rounds):
    """Two processes, one through each mount, create the same new name at the same moment."""
    winners = {0: 0, 1: 0, 2: 0}
    losses = {}
    ctx = multiprocessing.get_context("fork")
    for i in range(rounds):
        name = f"race-{i}"
        queue = ctx.Queue()
        start_at = time.monotonic() + 0.05
        procs = [ctx.Process(target=racer, args=(os.path.join(d, name), start_at, queue))
                 for d in (dir_a, dir_b)]
        for p in procs:
            p.start()
        for p in procs:
            p.join(60)
        results = [queue.get(timeout=5) for _ in procs]
        won = results.count("won")
        winners[won] = winners.get(won, 0) + 1
        for r in results:
            if r != "won":
                losses[r] = losses.get(r, 0) + 1
    return winners, losses


def usable_again(folder, limit=60):
    """How long until a plain file can be made in `folder` again."""
    started = time.monotonic()
    path = os.path.join(folder, "usable")
    while True:
        try:
            os.close(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644))
            took = time.monotonic() - started
            return "at once" if took < 0.05 else f"{took:.1f} s"
        except OSError:
            if time.monotonic() - started > limit:
                return f"more than {limit} s"
            time.sleep(0.1)


def renameat2_noreplace(src, dst):
    libc = ctypes.CDLL(None, use_errno=True)
    AT_FDCWD, RENAME_NOREPLACE = -100, 1
    if libc.renameat2(AT_FDCWD, src.encode(), AT_FDCWD, dst.encode(), RENAME_NOREPLACE) != 0:
        e = ctypes.get_errno()
        raise OSError(e, os.strerror(e))


def probe(mount_a, mount_b, races):
    base = f".velkar-probe-{os.getpid()}"
    dir_a, dir_b = os.path.join(mount_a, base), os.path.join(mount_b, base)
    os.mkdir(dir_a)
    try:
        # A mount may cache the folder's listing: wait until B sees the new folder.
        t0 = time.monotonic()
        while not os.path.isdir(dir_b) and time.monotonic() - t0 < 60:
            time.sleep(0.1)
        print(f"  a folder made through A seen through B after {time.monotonic() - t0:.1f} s",
              flush=True)
        lines = []

        def say(what, outcome):
            lines.append(f"{what}: {outcome}")
            print(f"  {what}: {outcome}", flush=True)
            if not outcome.startswith("ok") and what != "the mount usable again after that":
                waited = usable_again(dir_a)
                if waited != "at once":
                    print(f"    (the mount failed every call for {waited} after that)",
                          flush=True)

        pa, pb = os.path.join(dir_a, "f"), os.path.join(dir_b, "f")
        say("O_CREAT|O_EXCL new name (A)", attempt(lambda: create_excl(pa)))
        # B may cache that the name did not exist: look it up first, then create through B.
        say("O_CREAT|O_EXCL existing name, same mount (A)", attempt(lambda: create_excl(pa)))
        say("O_CREAT|O_EXCL name made through A, created through B",
            attempt(lambda: create_excl(pb)))
        pn = os.path.join(dir_b, "g")
        attempt(lambda: os.stat(pn))  # a negative lookup that a mount may cache
        attempt(lambda: create_excl(os.path.join(dir_a, "g")))
        say("O_CREAT|O_EXCL through B right after B saw the name missing and A created it",
            attempt(lambda: create_excl(pn)))

        if races:
            winners, losses = race(dir_a, dir_b, races)
            say(f"O_CREAT|O_EXCL race A vs B, {races} names",
                f"exactly one winner {winners.get(1, 0)}, both won {winners.get(2, 0)}, "
                f"none won {winners.get(0, 0)}; losers saw {losses}")
        def fsync_file():
            fd = os.open(os.path.join(dir_a, "s"), os.O_WRONLY | os.O_CREAT, 0o644)
            try:
                os.write(fd, b"x" * 100)
                os.fsync(fd)
            finally:
                os.close(fd)
        say("fsync", attempt(fsync_file))

        def fsync_dir():
            fd = os.open(dir_a, os.O_RDONLY | os.O_DIRECTORY)
            try:
                os.fsync(fd)
            finally:
                os.close(fd)
        say("fsync of the folder", attempt(fsync_dir))

        def mk(path, text=b"x"):
            fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
            try:
                os.write(fd, text)
            finally:
                os.close(fd)
        say("create, write and close a plain file", attempt(lambda: mk(os.path.join(dir_a, "r1"))))

        def write_in_place(flags):
            path = os.path.join(dir_a, "w")
            mk(path, b"old\n")
            fd = os.open(path, flags)
            try:
                os.lseek(fd, 0, os.SEEK_END)
                os.write(fd, b"new\n")
            finally:
                os.close(fd)
            with open(path, "rb") as f:
                return f"holds {f.read()!r}"
        # How a log is written at its end without O_APPEND, and a file rewritten in place.
        say("O_RDWR on an existing file (no O_APPEND, no O_TRUNC), written at its end",
            attempt(lambda: write_in_place(os.O_RDWR)))
        say("O_WRONLY|O_TRUNC on an existing file, written",
            attempt(lambda: write_in_place(os.O_WRONLY | os.O_TRUNC)))
        say("rename to a new name", attempt(lambda: os.rename(os.path.join(dir_a, "r1"),
                                                              os.path.join(dir_a, "r2"))))
        attempt(lambda: mk(os.path.join(dir_a, "r3")))
        say("rename onto an existing name (replace)",
            attempt(lambda: os.rename(os.path.join(dir_a, "r3"), os.path.join(dir_a, "r2"))))
        attempt(lambda: mk(os.path.join(dir_a, "r4")))
        attempt(lambda: mk(os.path.join(dir_a, "r5")))
        say("renameat2 RENAME_NOREPLACE onto an existing name",
            attempt(lambda: renameat2_noreplace(os.path.join(dir_a, "r4"),
                                                os.path.join(dir_a, "r5"))))
        say("renameat2 RENAME_NOREPLACE to a new name",
            attempt(lambda: renameat2_noreplace(os.path.join(dir_a, "r4"),
                                                os.path.join(dir_a, "r6"))))
        say("link (hard link) to a new name",
            attempt(lambda: os.link(os.path.join(dir_a, "r5"), os.path.join(dir_a, "r7"))))

        def two_locks(kind):
            mk(os.path.join(dir_a, "lk"))
            fa = os.open(os.path.join(dir_a, "lk"), os.O_RDWR)
            try:
                take = fcntl.flock if kind == "flock" else fcntl.lockf
                take(fa, fcntl.LOCK_EX | fcntl.LOCK_NB)
                # Another process takes it through B, as the second workstation would.
                queue = multiprocessing.get_context("fork").Queue()
                def other():
                    fb = os.open(os.path.join(dir_b, "lk"), os.O_RDWR)
                    queue.put(attempt(lambda: take(fb, fcntl.LOCK_EX | fcntl.LOCK_NB)))
                p = multiprocessing.get_context("fork").Process(target=other)
                p.start()
                p.join(60)
                second = queue.get(timeout=5)
            finally:
                os.close(fa)
            held = second != "ok"
            return f"second lock through B: {second} -> {'holds' if held else 'does NOT hold'}"
        for kind in ("flock", "fcntl"):
            say(f"{kind} taken through A, then through B by another process",
                attempt(lambda: two_locks(kind)))

        # Append through both mounts, interleaved.
        pa_app, pb_app = os.path.join(dir_a, "app"), os.path.join(dir_b, "app")
        def appends():
            fa = os.open(pa_app, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
            fb = os.open(pb_app, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
            for i in range(20):
                os.write(fa, f"A{i:03d}\n".encode())
                os.write(fb, f"B{i:03d}\n".encode())
            os.close(fa)
            os.close(fb)
            with open(pa_app, "rb") as f:
                data = f.read()
            got = len(data.splitlines())
            return f"{got} of 40 lines kept"
        say("O_APPEND, A and B interleaved", attempt(appends))

        say("the mount usable again after that", usable_again(dir_a))
        return lines
    finally:
        shutil.rmtree(dir_a, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mount_a")
    parser.add_argument("mount_b")
    parser.add_argument("--races", type=int, default=100)
    args = parser.parse_args()
    probe(args.mount_a, args.mount_b, args.races)


if __name__ == "__main__":
    sys.exit(main())
