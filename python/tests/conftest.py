import os
import pathlib

import pytest

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent


def corpus_dir():
    for candidate in (os.environ.get("KTJSON_CORPUS"), ROOT.parent / "shared" / "corpus",
                      ROOT / "shared" / "corpus"):
        if candidate and pathlib.Path(candidate, "twitter.json").is_file():
            return pathlib.Path(candidate)
    return None


CORPUS = corpus_dir()
CORPUS_NAMES = ["twitter.json", "citm_catalog.json", "canada.json"]


@pytest.fixture(params=CORPUS_NAMES)
def corpus(request):
    if CORPUS is None:
        pytest.skip("the benchmark corpus is not here (set KTJSON_CORPUS)")
    return (CORPUS / request.param).read_bytes()
