#!/usr/bin/python3
"""An independent reader's view of a drawing's cut path, through ezdxf.

  cutpath.py travel FILE X Y Z   the travel of a machine cutting every curve of model space in
                                 file order, blocks of INSERTs placed: one number on stdout
  cutpath.py curves FILE         every entity of model space and of every block, sorted within
                                 each: what must be the same in a sorted copy, up to order
  cutpath.py splines FILE        each SPLINE of model space by handle: its first point and the
                                 points at 33 evenly spread parameters, sorted
  cutpath.py sheet FILE          writes a sheet of SPLINE and ELLIPSE parts, INSERTed blocks
                                 (nested, rotated, scaled, a MINSERT) and the five kinds
"""
import math
import sys

import ezdxf
from ezdxf import recover
from ezdxf.math import Vec3

CUT = {"LINE", "ARC", "CIRCLE", "LWPOLYLINE", "POLYLINE", "SPLINE", "ELLIPSE"}


def same(a, b):
    scale = 1 + max(abs(a.x), abs(a.y), abs(a.z))
    return (a - b).magnitude <= 1e-9 * scale * 3


def ends(e):
    """Entry and exit of one cut curve in the drawing's coordinates."""
    t = e.dxftype()
    if t == "LINE":
        return Vec3(e.dxf.start), Vec3(e.dxf.end)
    # ARC and CIRCLE in their own coordinates, as the sort captures them.
    if t == "CIRCLE":
        p = Vec3(e.dxf.center) + Vec3(e.dxf.radius, 0, 0)
        return p, p
    if t == "ARC":
        c, r = Vec3(e.dxf.center), e.dxf.radius
        return (c + Vec3.from_deg_angle(e.dxf.start_angle, r),
                c + Vec3.from_deg_angle(e.dxf.end_angle, r))
    if t == "LWPOLYLINE":
        pts = [Vec3(x, y, 0) for x, y in e.get_points("xy")]
        if not pts:
            return None
        return pts[0], pts[0] if e.closed else pts[-1]
    if t == "POLYLINE":
        pts = [Vec3(v.dxf.location) for v in e.vertices]
        if not pts:
            return None
        return pts[0], pts[0] if e.is_closed else pts[-1]
    if t == "SPLINE":
        if e.fit_point_count():
            first, last = Vec3(e.fit_points[0]), Vec3(e.fit_points[-1])
        else:
            # The ends of the knot range: knots[degree] and knots[count of control points].
            tool = e.construction_tool()
            knots = tool.knots()
            first, last = Vec3(tool.point(knots[tool.order - 1])), Vec3(tool.point(knots[tool.count]))
        closed = e.closed or same(first, last)
        return first, first if closed else last
    if t == "ELLIPSE":
        span = (e.dxf.end_param - e.dxf.start_param) % math.tau
        closed = span < 1e-9 or abs(span - math.tau) < 1e-9
        first = Vec3(e.start_point)
        return first, first if closed else Vec3(e.end_point)
    return None


def curves(doc, entities, matrix=None):
    """The ends of every cut curve in file order: a block's own ends, placed by ezdxf's
    matrix of each INSERT (each copy of a MINSERT's grid), nested ones multiplied in."""
    for e in entities:
        t = e.dxftype()
        if t == "INSERT":
            block = doc.blocks.get(e.dxf.name)
            if block is None:
                continue
            copies = e.multi_insert() if e.mcount > 1 else [e]
            for copy in copies:
                m = copy.matrix44()
                yield from curves(doc, block, m if matrix is None else m * matrix)
        elif t in CUT:
            found = ends(e)
            if found and matrix is not None:
                found = tuple(Vec3(matrix.transform(p)) for p in found)
            if found:
                yield found


def travel(path, start):
    try:
        doc = ezdxf.readfile(path)
    except ezdxf.DXFStructureError:
        # The recovering reader, for small drawings without HEADER or TABLES.
        doc, _ = recover.readfile(path)
    at, total = start, 0.0
    for entry, exit_ in curves(doc, doc.modelspace()):
        total += (entry - at).magnitude
        at = exit_
    return total


def signature(e):
    """An entity as a reader sees it: its kind, handle and the points that place it."""
    t = e.dxftype()
    found = ends(e) if t in CUT else None
    where = [] if found is None else [round(v, 6) for p in found for v in p]
    return "%s %s %s" % (t, e.dxf.handle, where)


def blocks_in_file(path):
    """The names of the blocks the file itself defines: the reader adds arrow blocks of its
    own, with new handles at every reading."""
    with open(path, "rb") as f:
        lines = [l.strip() for l in f.read().decode("latin-1").splitlines()]
    names, block = set(), False
    for code, value in zip(lines[0::2], lines[1::2]):
        if code == "0":
            block = value == "BLOCK"
        elif block and code == "2":
            names.add(value.upper())
            block = False
    return names


def curves_of(path):
    doc = ezdxf.readfile(path)
    own = blocks_in_file(path)
    out = ["*MODEL " + s for s in sorted(signature(e) for e in doc.modelspace())]
    for block in doc.blocks:
        if block.name.upper() in own:
            out += ["%s %s" % (block.name, s) for s in sorted(signature(e) for e in block)]
    return out


def splines(path):
    doc = ezdxf.readfile(path)
    out = []
    for e in doc.modelspace().query("SPLINE"):
        tool = e.construction_tool()
        knots = tool.knots()
        a, b = knots[tool.order - 1], knots[tool.count]
        pts = [Vec3(tool.point(a + (b - a) * i / 32)) for i in range(33)]
        key = lambda p: "(%.6f %.6f %.6f)" % (p.x + 0.0, p.y + 0.0, p.z + 0.0)
        out.append("%s first %s points %s" % (e.dxf.handle, key(pts[0]),
                                             " ".join(sorted(key(p) for p in pts))))
    return sorted(out)


def sheet(path):
    doc = ezdxf.new("R2010")
    msp = doc.modelspace()
    hole = doc.blocks.new("HOLE", base_point=(1, 1))
    hole.add_circle((1, 1), 0.5)
    part = doc.blocks.new("PART", base_point=(5, 0))
    part.add_spline(fit_points=[(0, 0), (10, 2), (20, 0), (10, -6), (0, 0)])
    part.add_lwpolyline([(2, -2), (4, -2), (4, -1)], close=True)
    part.add_blockref("HOLE", (12, -2), dxfattribs={"rotation": 30})
    part.add_line((3, -4), (6, -4))
    for i in range(4):
        x = 40.0 * i
        msp.add_line((x, 50), (x + 3, 52))
        msp.add_blockref("PART", (x + 7, 10),
                         dxfattribs={"rotation": 15 * i, "xscale": 1 + i / 4, "yscale": 1.5})
        msp.add_circle((x + 2, 30), 1.5)
        msp.add_open_spline([(x, 60), (x + 5, 70), (x + 10, 55), (x + 15, 65)])
        msp.add_ellipse((x + 20, 80), major_axis=(6, 2), ratio=0.4, start_param=0.5,
                        end_param=4)
        msp.add_ellipse((x + 5, 90), major_axis=(3, 0), ratio=0.5)
        msp.add_lwpolyline([(x, 100), (x + 8, 100), (x + 8, 104), (x, 104)], close=True)
        msp.add_arc((x + 30, 20), 4, 10, 200)
    grid = msp.add_blockref("HOLE", (0, -30), dxfattribs={"rotation": 10})
    grid.dxf.column_count, grid.dxf.row_count = 3, 2
    grid.dxf.column_spacing, grid.dxf.row_spacing = 7, 9
    msp.add_blockref("HOLE", (20, -40), dxfattribs={"extrusion": (0, 0, -1)})
    msp.add_blockref("PART", (60, -40), dxfattribs={"extrusion": (0.3, 0.2, 0.9), "zscale": 2})
    doc.saveas(path)


if __name__ == "__main__":
    if sys.argv[1] == "travel":
        x, y, z = (float(v) for v in sys.argv[3:6])
        print("%.6f" % travel(sys.argv[2], Vec3(x, y, z)))
    elif sys.argv[1] == "curves":
        print("\n".join(curves_of(sys.argv[2])))
    elif sys.argv[1] == "splines":
        print("\n".join(splines(sys.argv[2])))
    elif sys.argv[1] == "sheet":
        sheet(sys.argv[2])
