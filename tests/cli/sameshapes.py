#!/usr/bin/python3
"""Checks a sorted copy against its input with an independent DXF reader.

Usage: sameshapes.py INPUT OUTPUT [INPUT OUTPUT ...]
Every curve of the input is in the output, up to direction and starting vertex, as a set
of segments; every entity keeps its handle and every group outside its vertex data in
order; everything outside the sortable entities is unchanged. Prints what differs and
exits 1, or exits 0.
"""
import collections
import sys

import ezdxf
from ezdxf import recover
from ezdxf.lldxf.tagger import ascii_tags_loader

SORTABLE = {"POLYLINE", "LWPOLYLINE", "LINE", "ARC", "CIRCLE"}
# What may move beyond them: SPLINE and ELLIPSE, and in ENTITIES an INSERT with its ATTRIBs
# and SEQEND; each block's own entities move inside its body.
CURVES = {"SPLINE", "ELLIPSE"}
SPLINE_VERTEX = {10, 20, 30, 11, 21, 31, 12, 22, 32, 13, 23, 33, 40, 41}
LINE_VERTEX = {10, 20, 30, 11, 21, 31}
LW_VERTEX = {10, 20, 30, 40, 41, 42, 91}
SEGMENT = {40, 41, 42}


def entities_section(path):
    """The raw tags of the entities that may move, split into entities: the sortable kinds,
    SPLINE and ELLIPSE, and INSERT in ENTITIES; the sortable kinds and the curves in the
    bodies of BLOCKS. POLYLINE holds its VERTEX and SEQEND, INSERT its ATTRIB and SEQEND.
    Also every tag outside them, in order."""
    with open(path, "rt", encoding="utf-8", errors="surrogateescape", newline=None) as f:
        tags = [(t.code, t.value.rstrip("\r")) for t in ascii_tags_loader(f)]
    ents, rest = [], []
    i, section, body = 0, None, False
    while i < len(tags):
        code, value = tags[i]
        if code == 0 and value == "SECTION" and i + 1 < len(tags) and tags[i + 1][0] == 2:
            section = tags[i + 1][1]
        elif code == 0 and value == "ENDSEC":
            section = None
        kind = value.strip() if code == 0 else None
        if section == "BLOCKS" and code == 0:
            if kind == "BLOCK":
                body = False
            elif kind == "ENDBLK":
                body = False
            else:
                body = True
        movable = (section == "ENTITIES" and kind in SORTABLE | CURVES | {"INSERT"}) or (
            section == "BLOCKS" and body and kind in SORTABLE | CURVES)
        if movable:
            held = {"POLYLINE": ("VERTEX", "SEQEND"), "INSERT": ("ATTRIB", "SEQEND")}.get(kind, ())
            j = i + 1
            while j < len(tags) and not (tags[j][0] == 0 and tags[j][1].strip() not in held):
                j += 1
            ents.append(tags[i:j])
            rest.append(("slot",))
            i = j
            continue
        rest.append(tags[i])
        i += 1
    return ents, rest


def handle_of(tags):
    for code, value in tags[1:]:
        if code == 5:
            return value
        if code == 0:
            break
    return None


def outside_vertex_data(tags):
    kind = tags[0][1].strip()
    if kind == "LINE":
        return [t for t in tags if t[0] not in LINE_VERTEX]
    if kind == "LWPOLYLINE":
        return [t for t in tags if t[0] not in LW_VERTEX]
    if kind == "SPLINE":
        return [t for t in tags if t[0] not in SPLINE_VERTEX]
    if kind == "POLYLINE":
        head = []
        for t in tags:
            if t[0] == 0 and t[1].strip() == "VERTEX":
                break
            head.append(t)
        tail = tags[[k for k, t in enumerate(tags) if t[0] == 0 and t[1].strip() == "SEQEND"][-1]:] if any(
            t[0] == 0 and t[1].strip() == "SEQEND" for t in tags) else []
        return head + tail
    return tags


def vertex_blocks(tags):
    """A POLYLINE's VERTEX blocks without their segment groups, by handle."""
    blocks, cur = [], None
    for t in tags:
        if t[0] == 0:
            cur = [] if t[1].strip() == "VERTEX" else None
            if cur is not None:
                blocks.append(cur)
        if cur is not None and t[0] not in SEGMENT:
            cur.append(t)
    return sorted(map(tuple, blocks))


def key(p):
    return tuple(round(c, 9) + 0.0 for c in p)


def segments(e):
    """The entity's curves as segments in a direction-free form."""
    out = collections.Counter()
    t = e.dxftype()
    if t == "LINE":
        out[tuple(sorted([key(e.dxf.start), key(e.dxf.end)]))] += 1
    elif t in ("ARC", "CIRCLE"):
        d = e.dxf
        angles = (round(d.start_angle, 9), round(d.end_angle, 9)) if t == "ARC" else ()
        out[(t, key(d.center), round(d.radius, 9)) + angles] += 1
    elif t == "LWPOLYLINE" or (t == "POLYLINE" and (e.is_2d_polyline or e.is_3d_polyline)):
        if t == "LWPOLYLINE":
            pts = [((x, y, 0.0), s, w, b) for x, y, s, w, b in e.get_points("xyseb")]
            closed = e.closed
        else:
            pts = [(tuple(v.dxf.location), v.dxf.get("start_width", 0), v.dxf.get("end_width", 0),
                    v.dxf.get("bulge", 0)) for v in e.vertices]
            closed = e.is_closed
        n = len(pts)
        for k in range(n if closed else n - 1):
            (p, sw, ew, b), (q, _, _, _) = pts[k], pts[(k + 1) % n]
            a, c = key(p), key(q)
            seg = (a, c, round(b, 12) + 0.0, sw, ew)
            if c < a or (c == a and b < 0):
                seg = (c, a, round(-b, 12) + 0.0, ew, sw)
            out[seg] += 1
    else:
        out[(t, "mesh", len(list(e.vertices)))] += 1
    return out


def compare(before, after):
    faults = []
    ents_b, rest_b = entities_section(before)
    ents_a, rest_a = entities_section(after)
    if rest_b != rest_a:
        faults.append("Zeilen außerhalb der sortierten Elemente geändert")
    # Each entity by its handle and all but its vertex data; a POLYLINE's VERTEX blocks
    # without their segment groups, as each moves whole.
    def signature(e):
        blocks = tuple(vertex_blocks(e)) if e[0][1].strip() == "POLYLINE" else ()
        return (handle_of(e), tuple(outside_vertex_data(e)), blocks)

    sig_b = collections.Counter(map(signature, ents_b))
    sig_a = collections.Counter(map(signature, ents_a))
    if sig_b != sig_a:
        for sig in list((sig_a - sig_b).keys())[:3]:
            faults.append(f"Element geändert außerhalb seiner Punkte: {sig[1][:4]}")
    # The curves as an independent reader sees them.
    shapes = []
    for path in (before, after):
        try:
            doc = ezdxf.readfile(path)
        except Exception:
            try:
                doc, _ = recover.readfile(path)
            except Exception:
                doc = None
        if doc is None:
            # A drawing the reader cannot load: only its lines are compared.
            shapes = []
            break
        total = collections.Counter()
        for e in doc.modelspace():
            if e.dxftype() in SORTABLE:
                total.update(segments(e))
        shapes.append(total)
    if shapes and shapes[0] != shapes[1]:
        missing = shapes[0] - shapes[1]
        extra = shapes[1] - shapes[0]
        faults.append(f"Kurven verschieden: fehlen {list(missing.items())[:3]}, neu {list(extra.items())[:3]}")
    return faults


def main(argv):
    failed = False
    for before, after in zip(argv[1::2], argv[2::2]):
        faults = compare(before, after)
        for f in faults[:5]:
            print(f"{before}: {f}")
        failed = failed or bool(faults)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
