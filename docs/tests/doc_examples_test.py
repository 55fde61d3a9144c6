#!/usr/bin/env python3
"""tools/doc-examples on small Markdown files: a stale example is found and
rewritten, measured figures are masked but words are not, and a malformed
marker is refused.

    doc_examples_test.py BUILD_DIR
"""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOL = os.path.join(ROOT, "tools", "doc-examples")
BUILD = None

REFUSAL = "suite run --size huge"
CHECK = ("suite check --table eratos/cases/eratos.json --case argument_1_ends_with_limit_0 "
         "--program build/release/bin/eratos")


def page(marker, body, indent=""):
    fence = indent + "```\n"
    lines = "".join(indent + line + "\n" for line in body)
    return "Text before.\n\n" + indent + marker + "\n" + fence + lines + fence + "\nText after.\n"


class DocExamples(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.folder.name, "page.md")

    def tearDown(self):
        self.folder.cleanup()

    def write(self, text):
        with open(self.path, "w") as f:
            f.write(text)

    def read(self):
        with open(self.path) as f:
            return f.read()

    def tool(self, *args):
        done = subprocess.run([sys.executable, TOOL] + list(args) + [BUILD, self.path],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
        self.assertGreaterEqual(done.returncode, 0, "killed by a signal")
        return done

    def test_stale_example_is_shown_then_rewritten_around_the_text(self):
        # The refusal's words are the suite's own; what matters here is that
        # a block holding something else is caught, and that a rewrite leaves
        # the text around it alone and then checks clean.
        for indent in ("", "  "):
            with self.subTest(indent=repr(indent)):
                stale = page("<!-- example stderr: %s -->" % REFUSAL, ["$ nothing", "stale"], indent)
                self.write(stale)
                done = self.tool("--check")
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn("page.md:3 (shown)", done.stdout)
                self.assertIn("-stale", done.stdout)
                self.assertEqual(self.read(), stale, "--check must not write")

                self.assertEqual(self.tool().returncode, 0)
                text = self.read()
                self.assertTrue(text.startswith("Text before.\n\n" + indent + "<!-- example"))
                self.assertTrue(text.endswith(indent + "```\n\nText after.\n"))
                self.assertIn(indent + "$ build/release/bin/suite run --size huge\n", text)
                self.assertIn(indent + "[exit status 2]\n", text)
                self.assertEqual(self.tool("--check").returncode, 0)

    def test_measured_examples_mask_figures_but_not_words(self):
        self.write(page("<!-- example measured: %s -->" % CHECK, ["$ placeholder"]))
        self.assertEqual(self.tool().returncode, 0)
        fresh = self.read()
        self.assertIn(": ok (exit status 0, ", fresh)
        cases = [
            ("other figures", fresh.replace("exit status 0", "exit status 7"), 0),
            ("another word", fresh.replace(": ok (", ": FAILED ("), 1),
            ("a line fewer", fresh.replace(": ok (", "\n: ok ("), 1),
        ]
        for name, text, status in cases:
            with self.subTest(name):
                self.write(text)
                self.assertEqual(self.tool("--check").returncode, status)

    def test_a_marker_shown_inside_a_fenced_block_is_text(self):
        text = "How to write one:\n\n````\n<!-- example: %s -->\n```\n```\n````\n" % REFUSAL
        self.write(text)
        self.assertEqual(self.tool("--check").returncode, 0)
        self.assertEqual(self.tool().returncode, 0)
        self.assertEqual(self.read(), text)

    def test_malformed_markers_are_refused(self):
        cases = [
            ("unknown word", page("<!-- example slow: %s -->" % REFUSAL, []), "unknown words"),
            ("not the suite", page("<!-- example: ls / -->", []), "only suite and the build's programs"),
            ("no block", "<!-- example: %s -->\ntext\n" % REFUSAL, "followed by a ``` block"),
            ("unclosed block", "<!-- example: %s -->\n```\n$ x\n" % REFUSAL, "not closed"),
            ("an earlier command fails", page("<!-- example: %s ; suite --version -->" % REFUSAL, []),
             "exited with 2"),
        ]
        for name, text, reason in cases:
            with self.subTest(name):
                self.write(text)
                done = self.tool("--check")
                self.assertEqual(done.returncode, 2)
                self.assertIn(reason, done.stderr)
                self.assertEqual(self.read(), text)


if __name__ == "__main__":
    BUILD = os.path.abspath(sys.argv.pop(1))
    unittest.main()
