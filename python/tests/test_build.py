"""The build backend: objects are kept apart by interpreter and flags, and a
checkout it cannot write to builds elsewhere."""
import sysconfig
import types
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parents[1]


@pytest.fixture
def backend():
    path = HERE / "build_backend.py"
    module = types.ModuleType("ktjson_build_backend")
    module.__file__ = str(path)
    exec(compile(path.read_text(), str(path), "exec"), module.__dict__)
    return module


def test_objects_are_kept_apart_by_interpreter_and_flags(backend, monkeypatch):
    cxx, flags = backend._compiler(), backend._flags()
    key = backend._object_key(cxx, flags)
    assert key == backend._object_key(cxx, list(flags))
    assert key != backend._object_key(cxx, flags + ["-fsanitize=address"])
    assert key != backend._object_key(["clang++"], flags)
    real = sysconfig.get_config_var
    monkeypatch.setattr(sysconfig, "get_config_var",
                        lambda name: ".cpython-399-other.so" if name == "EXT_SUFFIX" else real(name))
    assert key != backend._object_key(cxx, flags)
    monkeypatch.setattr(backend.sys, "version", "3.12.1 (another build)")
    assert key != backend._object_key(cxx, flags)


def test_a_checkout_it_cannot_write_to_builds_in_a_temporary_folder(backend, tmp_path, monkeypatch):
    # python/build is a file: nothing can be made under it, as on a read-only mount.
    (tmp_path / "build").write_text("")
    monkeypatch.setattr(backend, "HERE", tmp_path)
    place = backend._work_dir("objects/x")
    assert place.is_dir() and tmp_path not in place.parents
    writable = tmp_path / "other"
    writable.mkdir()
    monkeypatch.setattr(backend, "HERE", writable)
    assert backend._work_dir("wheel") == writable / "build" / "wheel"


def test_the_declared_minimum_python_is_the_one_the_sources_build_for(backend):
    text = (HERE / "pyproject.toml").read_text()
    assert 'requires-python = ">=3.8"' in text
    assert "Requires-Python: >=3.8\n" in backend._metadata()
    common = (HERE / "src" / "common.h").read_text()
    assert "PY_VERSION_HEX < 0x03090000" in common and "PY_VERSION_HEX < 0x030A0000" in common
