/*
 * Builds and applies the affine maps that carry a block's points to where an INSERT puts them.
 * ofInsert makes the map of one grid copy, after folds two maps into one, and apply runs a point
 * through the result. Values stay in long double until apply rounds to double, so combining maps
 * adds no double rounding.
 */
#include "placement.h"

#include <cmath>

Placement::Placement()
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            m_[r][c] = r == c ? 1 : 0;
}

Tmypoi Placement::apply(const Tmypoi &p) const
{
    long double v[3];
    for (int r = 0; r < 3; ++r)
        v[r] = m_[r][0] * p.x + m_[r][1] * p.y + m_[r][2] * p.z + m_[r][3];
    return {static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2])};
}

Placement Placement::after(const Placement &inner) const
{
    Placement out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            // The implied fourth row of inner is 0 0 0 1, so only the last column picks up this
            // map's own shift.
            long double sum = c == 3 ? m_[r][3] : 0;
            for (int k = 0; k < 3; ++k)
                sum += m_[r][k] * inner.m_[k][c];
            out.m_[r][c] = sum;
        }
    return out;
}

UnitNormal unitExtrusion(const Tmypoi &extrusion)
{
    const long double x = extrusion.x, y = extrusion.y, z = extrusion.z;
    const long double len = std::sqrt(x * x + y * y + z * z);
    // Written as !(len > 0) so that NaN falls back to (0, 0, 1) along with zero.
    if (!(len > 0) || !std::isfinite(len)) return {};
    return {x / len, y / len, z / len};
}

Placement Placement::ofInsert(const InsertData &insert, const Tmypoi &base, std::int32_t row,
                              std::int32_t column)
{
    // The axes of the INSERT's own coordinates, by the arbitrary axis rule.
    const UnitNormal n = unitExtrusion(insert.extrusion);
    const long double nx = n.x, ny = n.y, nz = n.z;
    long double ax, ay, az;
    // Near the z axis the second cross product would shrink towards zero length, so the y axis is
    // used there: n = (0, 0, -1) gives a = (-1, 0, 0) and b = (0, 1, 0).
    if (std::fabs(nx) < 1.0L / 64 && std::fabs(ny) < 1.0L / 64)
        ax = nz, ay = 0, az = -nx; // (0, 1, 0) x n
    else
        ax = -ny, ay = nx, az = 0; // (0, 0, 1) x n
    const long double alen = std::sqrt(ax * ax + ay * ay + az * az);
    ax /= alen, ay /= alen, az /= alen;
    const long double bx = ny * az - nz * ay, by = nz * ax - nx * az, bz = nx * ay - ny * ax;

    const long double angle =
        static_cast<long double>(insert.rotation) * 3.14159265358979323846264338327950288L / 180;
    const long double c = std::cos(angle), s = std::sin(angle);
    // In the INSERT's coordinates: rotate(scale(p - base)) + grid offset + insertion point.
    const long double gx = static_cast<long double>(column) * insert.columnSpacing,
                      gy = static_cast<long double>(row) * insert.rowSpacing;
    long double local[3][4] = {
        {c * insert.sx, -s * insert.sy, 0, 0},
        {s * insert.sx, c * insert.sy, 0, 0},
        {0, 0, static_cast<long double>(insert.sz), 0},
    };
    const long double bxp = base.x, byp = base.y, bzp = base.z;
    // Makes the base land on the origin: base x 2 with sx 3 and no rotation gives a shift of -6.
    for (int r = 0; r < 3; ++r)
        local[r][3] = -(local[r][0] * bxp + local[r][1] * byp + local[r][2] * bzp);
    // The grid step is rotated but not scaled: column 2 at spacing 10, turned 90 degrees, moves 20
    // along y.
    local[0][3] += c * gx - s * gy + insert.at.x;
    local[1][3] += s * gx + c * gy + insert.at.y;
    local[2][3] += insert.at.z;
    // Then into the drawing: x along a, y along b, z along n.
    const long double axes[3][3] = {{ax, bx, nx}, {ay, by, ny}, {az, bz, nz}};
    Placement out;
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 4; ++col) {
            long double sum = 0;
            for (int k = 0; k < 3; ++k)
                sum += axes[r][k] * local[k][col];
            out.m_[r][col] = sum;
        }
    return out;
}
