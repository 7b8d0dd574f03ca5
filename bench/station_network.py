#!/usr/bin/env python3
"""The meteorological interpolation on its own: a basin of CELLS x CELLS cells
of 100 m (elevations 500 m rising to the south-east) under 5 x 5 stations
6 km apart, daily steps of 2020, temperature by inverse distance weighting
(exponent 2, search radius 5000 m, which reaches a station from every cell)
and by the nearest station with a lapse rate of -0.0065 per metre; every
other part off and no grid written, so that the run is the per-cell loop of
the two inputs.  With --gaps, 3 % of the station-days hold -9999 and the
centre station is out from day 101 to 111: cells then lack a valid station
within the radius (the program of 1552a4b ends such a run with 17).

Usage: bench/station_network.py DIR [--cells 300] [--days 366] [--gaps]
then:  cd DIR && OMP_NUM_THREADS=1 flumo model.ctl
"""
import argparse
import datetime
import os
import random

STATIONS = 5            # per side
SPACING = 6000.0        # m between stations
XLL, YLL, CELL = 600000, 200000, 100


def grid(n, value):
    rows = "\n".join(" ".join(str(value(r, c)) for c in range(n)) for r in range(n))
    return (f"ncols {n}\nnrows {n}\nxllcorner {XLL}\nyllcorner {YLL}\ncellsize {CELL}\n"
            f"NODATA_value -9999\n{rows}\n")


def section(method, own):
    # method, station file, own line, result grid not written, scaling 1, no
    # statistic, station nodata 9998, IDW exponent 2 and share 0, radius
    # 5000 m, no anisotropy, limits -60 .. 60
    return (f"{method}\nstations.txt\n{own}\nresult.asc\n0\n1.0\nnone 0\n9998\n2.0\n0.0\n"
            "5000\n0.0\n1.0\n-60\n-60\n60\n60\n0\n")


def control(days):
    end = datetime.date(2020, 1, 1) + datetime.timedelta(days=days - 1)
    off = "0\n1440\n"
    sections = [
        ("output_interval", "24\n0\n0\n0\n"), ("output_list", "0\n"),
        ("coordinates", "50.0\n8.0\n15.0\n1.0\n"), ("meteo_data_count", "2\n"),
        ("meteo_names", "temperature\ntemperature_night\n"), ("zone_grid", "zone.asc\n"),
        ("elevation_model", "dem.asc\n"), ("standard_grids", "0\n"), ("variable_grids", "0\n"),
        ("model_time", f"24\n1\n1\n2020\n24\n{end.day}\n{end.month}\n{end.year}\n"),
        ("radiation_correction", off),
        ("precipitation_correction", "0\n0.0\n1.0\n0.0\n1.0\n0.0\n"),
        ("region_transition_distance", "5000\n"), ("substance_transport", "0\n"),
        ("landuse_table", "0\n"), ("soil_table", "0\n"), ("RegionalSuperposition", off),
        ("evapotranspiration", off), ("snow_model", off), ("interception_model", off),
        ("SiltingUpModel", off), ("unsatzon_model", off), ("SurfaceRoutingModel", off),
        ("irrigation", off), ("groundwater_flow", off), ("routing_model", off),
        ("special_output", off),
        ("temperature", section(1, "none")), ("temperature_night", section(12, "-0.0065")),
    ]
    return "".join(f"[{name}]\n{body}" for name, body in sections)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("dir")
    p.add_argument("--cells", type=int, default=300)
    p.add_argument("--days", type=int, default=366)
    p.add_argument("--gaps", action="store_true")
    a = p.parse_args()
    os.makedirs(a.dir, exist_ok=True)
    n = a.cells
    with open(os.path.join(a.dir, "zone.asc"), "w") as f:
        f.write(grid(n, lambda r, c: 1))
    with open(os.path.join(a.dir, "dem.asc"), "w") as f:
        f.write(grid(n, lambda r, c: 500 + 2 * r + c))
    k = STATIONS * STATIONS
    xs = [XLL + SPACING / 2 + j * SPACING for i in range(STATIONS) for j in range(STATIONS)]
    ys = [YLL + SPACING / 2 + i * SPACING for i in range(STATIONS) for j in range(STATIONS)]
    rnd = random.Random(7)
    rows = []
    for d in range(a.days):
        day = datetime.date(2020, 1, 1) + datetime.timedelta(days=d)
        values = []
        for s in range(k):
            out = a.gaps and ((s == k // 2 and 100 <= d <= 110) or rnd.random() < 0.03)
            values.append("-9999" if out else f"{(s % 7) - 3 + 10 * ((d % 60) / 60.0):.2f}")
        rows.append(f"{day.year} {day.month} {day.day} 24 " + " ".join(values))
    with open(os.path.join(a.dir, "stations.txt"), "w") as f:
        f.write("stations\nYY MM DD HH " + " ".join(str(500 + 10 * s) for s in range(k)) +
                "\nYY MM DD HH " + " ".join(map(str, xs)) + "\nYY MM DD HH " +
                " ".join(map(str, ys)) + "\nfree line\n" + "\n".join(rows) + "\n")
    with open(os.path.join(a.dir, "model.ctl"), "w") as f:
        f.write(control(a.days))


if __name__ == "__main__":
    main()
