"""Build backend for the ktjson Python package (PEP 517).

Compiles the extension module together with the C++ sources of the three
libraries (support/, reader/, writer/ beside this folder) into one shared
object and writes the wheel. It uses only the standard library, so
`pip install ./python` works offline and needs no setuptools or wheel.

Run directly (`python3 build_backend.py`) it builds the extension in place,
in python/ktjson/, for working on the package without installing it.
"""
import base64
import concurrent.futures
import hashlib
import os
import shlex
import subprocess
import sys
import sysconfig
import tempfile
import zipfile
from pathlib import Path

NAME = "ktjson"
HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


def _root_file(name):
    path = ROOT / name
    if not path.is_file():
        raise RuntimeError(
            "ktjson's library sources are not beside the package (%s missing under %s); "
            "build from a checkout of the repository" % (name, ROOT))
    return path


# The version and the libraries' sources live at the root, where CMake
# reads them too.
VERSION = _root_file("VERSION").read_text().split()[0]


def _library_sources():
    """(path, own flags) of every library source, as libraries.txt lists them."""
    sources, folder = [], None
    for line in _root_file("libraries.txt").read_text().splitlines():
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        if words[0] == "library":
            folder = ROOT / words[2]
        elif words[0] == "source":
            sources.append((folder / words[1], words[2:]))
    return sources


def _sources():
    return [(src, []) for src in sorted((HERE / "src").glob("*.cpp"))] + _library_sources()


def _compiler():
    cxx = os.environ.get("CXX") or sysconfig.get_config_var("CXX") or "c++"
    return shlex.split(cxx)


def _flags():
    flags = ["-std=c++17", "-O3", "-fPIC", "-fvisibility=hidden", "-DNDEBUG",
             "-fno-strict-aliasing", "-Wall"]
    flags += ["-I" + sysconfig.get_paths()["include"], "-I" + str(ROOT / "include"),
              "-I" + str(ROOT / "support"), '-DKTJSON_VERSION="%s"' % VERSION]
    # KTJSON_CXXFLAGS: further flags for compiling and linking (a sanitizer build, say).
    flags += shlex.split(os.environ.get("KTJSON_CXXFLAGS", ""))
    return flags


def _object_key(cxx, flags):
    """The name of the object cache of one interpreter, ABI, compiler and set
    of flags: objects built for another (3.12 against 3.11, a sanitizer
    build) are never linked into this one."""
    parts = [sys.implementation.cache_tag or "", sysconfig.get_config_var("EXT_SUFFIX") or "",
             sysconfig.get_config_var("SOABI") or "", sys.version, sysconfig.get_paths()["include"]]
    parts += cxx + flags
    digest = hashlib.sha256("\0".join(parts).encode()).hexdigest()[:16]
    return "%s-%s" % (sys.implementation.cache_tag or "py", digest)


def _work_dir(name):
    """python/build/NAME, or a fresh temporary folder when the checkout is
    not writable (a read-only mount, another user's tree)."""
    path = HERE / "build" / name
    try:
        path.mkdir(parents=True, exist_ok=True)
        probe = tempfile.NamedTemporaryFile(dir=str(path), prefix=".probe-")
        probe.close()
        return path
    except OSError:
        return Path(tempfile.mkdtemp(prefix="ktjson-%s-" % name.replace(os.sep, "-")))


def build_extension(out_dir):
    """Compiles and links the extension into out_dir/ktjson/; returns its path."""
    out_dir = Path(out_dir)
    cxx, flags = _compiler(), _flags()
    objects_dir = _work_dir(os.path.join("objects", _object_key(cxx, flags)))
    jobs = []
    for src, own in _sources():
        rel = src.relative_to(ROOT)
        obj = objects_dir / (str(rel).replace(os.sep, "_") + ".o")
        jobs.append((src, obj, own))

    def compile_one(job):
        src, obj, own = job
        if obj.exists() and obj.stat().st_mtime > _newest_input(src):
            return None
        cmd = cxx + flags + own + ["-I" + str(src.parent), "-c", str(src), "-o", str(obj)]
        done = subprocess.run(cmd, capture_output=True, text=True)
        if done.returncode != 0:
            return "%s\n%s%s" % (" ".join(cmd), done.stdout, done.stderr)
        return None

    workers = min(len(jobs), int(os.environ.get("KTJSON_JOBS", "0")) or min(8, os.cpu_count() or 1))
    with concurrent.futures.ThreadPoolExecutor(max(1, workers)) as pool:
        errors = [e for e in pool.map(compile_one, jobs) if e]
    if errors:
        raise RuntimeError("compiling ktjson failed:\n" + "\n".join(errors))
    suffix = sysconfig.get_config_var("EXT_SUFFIX") or ".so"
    target = out_dir / NAME / ("_ktjson" + suffix)
    target.parent.mkdir(parents=True, exist_ok=True)
    extra = shlex.split(os.environ.get("KTJSON_CXXFLAGS", ""))
    cmd = cxx + extra + ["-shared", "-o", str(target)] + [str(o) for _, o, _ in jobs] + ["-Wl,--as-needed", "-lstdc++"]
    done = subprocess.run(cmd, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError("linking ktjson failed:\n%s\n%s%s" % (" ".join(cmd), done.stdout, done.stderr))
    return target


def _newest_input(src):
    # A source's object is stale when the source or any header it may include changed.
    # The public headers' folders too (support/simd.h takes its switch from
    # include/ktjson/detail/simd.hpp).
    newest = src.stat().st_mtime
    for d, pattern in ((src.parent, "*.h*"), (ROOT / "include", "**/*.h*"), (ROOT / "support", "*.h*")):
        for h in d.glob(pattern):
            newest = max(newest, h.stat().st_mtime)
    return newest


def _tag():
    impl = "cp%d%d" % sys.version_info[:2]
    plat = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return impl, impl, plat


def _metadata():
    return ("Metadata-Version: 2.1\nName: %s\nVersion: %s\n"
            "Summary: Streaming JSON in fixed memory over ktpull and ktemit\n"
            "License: MIT\n"
            "Classifier: License :: OSI Approved :: MIT License\n"
            "Classifier: Programming Language :: Python :: 3\n"
            "Classifier: Programming Language :: C++\n"
            "Classifier: Operating System :: POSIX :: Linux\n"
            "Requires-Python: >=3.8\n" % (NAME, VERSION))


# ---- PEP 517 hooks -------------------------------------------------------

def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    stage = _work_dir("wheel")
    ext = build_extension(stage)
    impl, abi, plat = _tag()
    wheel_name = "%s-%s-%s-%s-%s.whl" % (NAME, VERSION, impl, abi, plat)
    dist_info = "%s-%s.dist-info" % (NAME, VERSION)
    files = {}
    for py in sorted((HERE / NAME).glob("*.py")):
        files["%s/%s" % (NAME, py.name)] = py.read_bytes()
    files["%s/%s" % (NAME, ext.name)] = ext.read_bytes()
    files[dist_info + "/METADATA"] = _metadata().encode()
    files[dist_info + "/WHEEL"] = ("Wheel-Version: 1.0\nGenerator: ktjson build_backend\n"
                                   "Root-Is-Purelib: false\nTag: %s-%s-%s\n" % (impl, abi, plat)).encode()
    record = []
    for name, data in files.items():
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        record.append("%s,sha256=%s,%d" % (name, digest, len(data)))
    record.append(dist_info + "/RECORD,,")
    files[dist_info + "/RECORD"] = ("\n".join(record) + "\n").encode()
    path = Path(wheel_directory) / wheel_name
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as zf:
        for name, data in files.items():
            zf.writestr(name, data)
    return wheel_name


def build_sdist(sdist_directory, config_settings=None):
    raise RuntimeError("ktjson builds from the repository's sources; install from a checkout "
                       "(pip install ./python)")


if __name__ == "__main__":
    print(build_extension(HERE))
