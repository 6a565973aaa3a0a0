"""The package as installed: its version is the repository's."""
from pathlib import Path

import ktjson

ROOT = Path(__file__).resolve().parents[2]


def test_version_is_the_repositorys():
    assert ktjson.__version__ == (ROOT / "VERSION").read_text().split()[0]
