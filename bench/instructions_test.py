#!/usr/bin/env python3
"""The instruction guard's own check (instructions.py check_bounds) on made-up
figures: a figure past its bound, a figure not counted and a figure of 0
each fail it; a figure at its bound, and a group not asked for, do not."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import instructions  # noqa: E402

BOUNDS = {
    "LocateIds_library_100": {"group": "navigator", "bound": 25.0, "goal": 24.0},
    "standin_over_gmock": {"group": "fixture", "bound": 2.0, "goal": 1.0},
    "journal_recorded_call_100": {"group": "kit", "bound": 600.0},
}


class CheckBounds(unittest.TestCase):
    def problems(self, figures, groups=("navigator", "fixture", "kit"),
                 counted=("navigator", "fixture", "kit")):
        return instructions.check_bounds(figures, BOUNDS, set(groups), set(counted))[0]

    def test_figures_at_or_under_their_bounds_pass(self):
        figures = {"LocateIds_library_100": 25.0, "standin_over_gmock": 1.5, "journal_recorded_call_100": 1.0}
        self.assertEqual(self.problems(figures), [])

    def test_each_way_a_figure_fails(self):
        cases = [
            ("past its bound", {"LocateIds_library_100": 25.01}, "above its bound"),
            ("not counted", {}, "was not counted"),
            ("counted as nothing", {"LocateIds_library_100": 0.0}, "nothing was counted"),
            ("not a number", {"LocateIds_library_100": float("nan")}, "nothing was counted"),
        ]
        passing = {"standin_over_gmock": 1.5, "journal_recorded_call_100": 1.0}
        for what, figure, message in cases:
            with self.subTest(what):
                problems = self.problems(dict(passing, **figure))
                self.assertEqual(len(problems), 1, problems)
                self.assertIn("LocateIds_library_100", problems[0])
                self.assertIn(message, problems[0])

    def test_a_group_asked_for_whose_program_did_not_run_fails(self):
        problems = self.problems({"LocateIds_library_100": 24.0}, counted=("navigator",))
        self.assertEqual(sorted(p.split()[0] for p in problems), ["journal_recorded_call_100", "standin_over_gmock"])

    def test_groups_not_asked_for_are_left_alone(self):
        self.assertEqual(self.problems({"LocateIds_library_100": 24.0}, groups=("navigator",),
                                       counted=("navigator",)), [])

    def test_goals_say_whether_they_are_reached(self):
        goals = instructions.check_bounds({"LocateIds_library_100": 24.5, "standin_over_gmock": 1.0}, BOUNDS,
                                          {"navigator", "fixture"}, {"navigator", "fixture"})[1]
        self.assertEqual(["NOT REACHED YET" in line for line in goals], [True, False])


if __name__ == "__main__":
    unittest.main()
