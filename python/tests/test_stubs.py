"""The type stubs carry the module's docs as their docstrings, so that editors show them.

What is compared is the text an editor shows. On the module's side: for every class (the
response variants nested in NetActionResponseData too) and every public method and property of
one, its __doc__ without the header that a text signature puts in front ("Name(sig)\\n--\\n\\n",
"name($self, ...)\\n--\\n\\n"; CPython leaves it out of __doc__ already), cleaned as
inspect.cleandoc cleans it; an empty doc is none. On the stub's side: the docstring of the class or
def of the same qualified name, cleaned alike. The two must be equal: the same names, the same
texts. scripts/stub_docs.sh writes the module's docs into the stub.
"""

import ast
import importlib.util
import inspect
import re
import sys
from pathlib import Path

import pytest

import vantle_sim

CHECKOUT = Path(__file__).resolve().parents[2]
HEADER = re.compile(r"[\w.]+\(.*?\)\n--\n\n", re.S)


def stub_path():
    """The stubs the suite runs with: installed beside the module or elsewhere on sys.path (the
    suite runs against an installed wheel), else those of the source checkout."""
    roots = [Path(vantle_sim.__file__).parent, *map(Path, sys.path), CHECKOUT / "python"]
    for root in roots:
        path = root / "vantle_sim-stubs" / "__init__.pyi"
        if path.is_file():
            return path
    pytest.fail("no vantle_sim-stubs/__init__.pyi beside the module, on sys.path or here")


def shown(doc):
    if not doc:
        return None
    header = HEADER.match(doc)
    return inspect.cleandoc(doc[header.end():] if header else doc) or None


def module_docs():
    docs = {}

    def visit(cls, name):
        docs[name] = shown(cls.__doc__)
        for member in vars(cls):
            if member.startswith("_"):
                continue
            value = getattr(cls, member)
            if inspect.isclass(value) and value.__qualname__ == f"{cls.__qualname__}.{member}":
                visit(value, f"{name}.{member}")
            elif inspect.isroutine(value) or inspect.isdatadescriptor(value):
                docs[f"{name}.{member}"] = shown(value.__doc__)

    for name in vantle_sim.__all__:
        visit(getattr(vantle_sim, name), name)
    return {name: doc for name, doc in docs.items() if doc is not None}


def stub_docs(text):
    docs = {}

    def visit(body, prefix):
        for node in body:
            if isinstance(node, (ast.ClassDef, ast.FunctionDef)):
                name = prefix + node.name
                doc = ast.get_docstring(node, clean=True)
                if doc:
                    docs[name] = doc
                if isinstance(node, ast.ClassDef):
                    visit(node.body, name + ".")

    visit(ast.parse(text).body, "")
    return docs


def test_stub_docstrings_are_the_module_docs():
    path = stub_path()
    module, stub = module_docs(), stub_docs(path.read_text())
    differ = [f"  {name}: module {module.get(name)!r}, stub {stub.get(name)!r}"
              for name in sorted(module.keys() | stub.keys()) if module.get(name) != stub.get(name)]
    assert not differ, (f"the docstrings of {path} are not the module's docs "
                        "(scripts/stub_docs.sh writes them):\n" + "\n".join(differ))


# One name of each kind the comparison must reach, with its text (None: no doc, no docstring).
KINDS = [
    ("PortSlotSpec", "Port capacity specification."),  # a class without a constructor
    ("Salvo", "A collection of packets entering or exiting a node."),  # a text signature
    ("PacketCount.count", "Take at most n packets (takes fewer if port has fewer)."),  # static
    ("Graph.get_edges_by_head",  # a method, over two lines
     "Returns all edges that have the given input port as their target (head).\n"
     "Fan-in is allowed, so multiple edges can connect to the same input port."),
    ("NetSim.graph", "Get the underlying graph."),  # a property
    ("Epoch.start_time", None),
    ("NetActionResponseData.Packet", None),  # a nested class with an empty doc
    ("VantleError", None),  # an exception: CPython's doc of Exception is not its own
]


@pytest.mark.parametrize(("name", "text"), KINDS)
def test_each_kind_of_doc_is_compared(name, text):
    assert module_docs().get(name) == text
    assert stub_docs(stub_path().read_text()).get(name) == text


def load_generator():
    path = CHECKOUT / "scripts" / "stub_docs.py"
    if not path.is_file():
        pytest.skip("not in a source checkout")
    spec = importlib.util.spec_from_file_location("stub_docs", path)
    generator = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(generator)
    return generator


BARE = '''\
class A:
    # A comment opens the body.
    @staticmethod
    def make(n: int) -> A: ...  # a note
    @property
    def value(
        self,
    ) -> int: ...
    class B(A): ...
class E(Exception): ...
'''
DOCS = {"A": "Doc of A.", "A.make": "Make one.\n\nArgs:\n    n: how many", "A.value": 'A "value"',
        "A.B": "Back\\slash."}
DOCUMENTED = '''\
class A:
    """Doc of A."""

    # A comment opens the body.
    @staticmethod
    def make(n: int) -> A:  # a note
        """Make one.

        Args:
            n: how many
        """
    @property
    def value(
        self,
    ) -> int:
        """A "value\\""""
    class B(A):
        """Back\\\\slash."""
class E(Exception): ...
'''
STALE = '''\
class A:
    """Stale."""

    # A comment opens the body.
    @staticmethod
    def make(n: int) -> A: ...  # a note
    @property
    def value(
        self,
    ) -> int:
        """Stale too."""
    class B(A): ...
class E(Exception):
    """Not the module's."""
'''


@pytest.mark.parametrize(("before", "docs", "after"), [
    (BARE, DOCS, DOCUMENTED),
    (DOCUMENTED, DOCS, DOCUMENTED),
    (STALE, DOCS, DOCUMENTED),
    (DOCUMENTED, {}, BARE),
    (STALE, {}, BARE),
], ids=["adds", "keeps", "replaces", "removes", "removes-stale"])
def test_generator_rewrites_only_the_docstrings(before, docs, after):
    generator = load_generator()
    assert generator.rewrite(before, docs) == after
    assert stub_docs(after) == docs
