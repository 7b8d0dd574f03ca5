#!/usr/bin/env python3
"""Writes a synthetic basin for the whole-model benchmark into a directory.

The basin is a square of n x n cells of 100 m (default 1000 x 1000, 10^6
active cells): a valley sloping to the south-east with a ridge across it, four
subbasins (the quadrants), one land use and one four-layer soil. Ten stations
spread over the square deliver daily temperature, precipitation and wind for
the days of the run, starting 1 January 2020; the temperature crosses 0 deg C
so that snow falls and melts within the run.

The control file switches on the parts given by --parts (a comma list of
meteo, etp, interception, snow, soil; meteo is always on), so that the share
of time of every part can be measured by switching them on in turn.

With --hourly the run has hourly steps for --days days (every part steps
hourly; the temperature has a season and a daily cycle, rain falls in
morning showers; stations also deliver relative humidity and global
radiation, and evapotranspiration follows Penman-Monteith), the shape of a
calibration run.

With --outputs every grid of the parts is written each step (dated names)
and every statistic daily, so that two runs can be compared file by file
(bench/compare-outputs.sh).

Usage: wholemodel_basin.py DIR [--cells N] [--days D] [--parts LIST] [--hourly]
       [--outputs]
"""
import argparse
import datetime
import math
import os
import re

CELL = 100.0
XLL, YLL = 300000.0, 5500000.0
SUBBASINS = 4
STATIONS = 10
ND = -9999


def write_grid(path, n, value):
    """ASCII grid of n x n cells; value(row, col) gives every cell."""
    with open(path, "w") as f:
        f.write(f"ncols\t{n}\nnrows\t{n}\nxllcorner\t{XLL}\nyllcorner\t{YLL}\n"
                f"cellsize\t{CELL}\nnodata_value\t{ND}\n")
        for r in range(n):
            f.write(" ".join(value(r, c) for c in range(n)))
            f.write("\n")


def elevation(n, r, c):
    # 300 m at the outlet (south-east) to about 700 m, a ridge across the middle
    t = (n - 1 - r + n - 1 - c) / (2.0 * (n - 1))
    ridge = 60.0 * math.sin(math.pi * r / (n - 1)) * math.cos(3 * math.pi * c / (n - 1))
    return 300.0 + 400.0 * t + ridge


def stations(n):
    """Positions (x, y) and elevations of the stations, on a ring in the basin."""
    out = []
    for i in range(STATIONS):
        a = 2 * math.pi * i / STATIONS
        r = int((n - 1) * (0.5 + 0.35 * math.sin(a)))
        c = int((n - 1) * (0.5 + 0.35 * math.cos(a)))
        x = XLL + (c + 0.5) * CELL
        y = YLL + (n - r - 0.5) * CELL
        out.append((x, y, elevation(n, r, c)))
    return out


def station_rows(days, hourly):
    """(year, month, day, hour) of every station row: the step before the
    start and every step of the run (hour 24 marks the end of a day)."""
    start = datetime.date(2020, 1, 1)
    if not hourly:
        return [(start + datetime.timedelta(days=d), 24) for d in range(days + 1)]
    return [(start + datetime.timedelta(days=d), h) for d in range(days) for h in range(1, 25)]


def write_stations(path, title, pos, rows, value):
    """value(step, station): step counts the rows from 0."""
    with open(path, "w") as f:
        f.write(title + "\n")
        f.write("YY\tMM\tDD\tHH\t" + "\t".join(f"{z:.1f}" for _, _, z in pos) + "\n")
        f.write("YY\tMM\tDD\tHH\t" + "\t".join(f"{x:.1f}" for x, _, _ in pos) + "\n")
        f.write("YY\tMM\tDD\tHH\t" + "\t".join(f"{y:.1f}" for _, y, _ in pos) + "\n")
        f.write("YY\tMM\tDD\tHH\t" + "\t".join(f"s{i + 1}" for i in range(len(pos))) + "\n")
        for k, (day, hour) in enumerate(rows):
            f.write(f"{day.year}\t{day.month}\t{day.day}\t{hour}\t"
                    + "\t".join(f"{value(k, i):.2f}" for i in range(len(pos))) + "\n")


def meteo_section(method, station_file, result, lower, upper, second="none"):
    return (f"{method}\n{station_file} AdditionalColumns=0\n{second}\n{result}\n0\n1.0\n"
            f"none 0\n9998\n2.0\n0.0\n200000\n0.0\n1.0\n{lower}\n{lower}\n{upper}\n{upper}\n0\n")


def soil_section(step):
    # entries up to the control point: method, switches, drainage, the
    # initial groundwater level; then every statistic and grid switched off
    s = f"1\n{step}\n2\n0\n0\n0\n0\n1e-8\n2\n"
    for st in ("qdrain", "gwstand", "gwn", "sb1", "sb2", "root", "infex", "pond", "qd", "qi",
               "qb", "qg", "gwin", "gwex", "macro", "infilt"):
        s += f"{st}.stat 0\n"
    for g in ("sb05", "sb1", "wurz", "theta", "hh", "hgeo", "qu", "gwst", "gwth", "gwn",
              "gwlev", "qdrain", "satt", "infex", "qd", "qi", "dgw", "gwin", "gwex", "pond",
              "upr", "perc", "macro", "irrig"):
        s += f"{g}.asc\n0\n"
    s += "0 0\nqbot.txt\ntheta.txt\nhhyd.txt\nother.txt\netr.txt\ninter.txt\n"
    codes = " ".join(str(i + 1) for i in range(SUBBASINS))
    s += codes + "\n"
    for v in (12, 24, 1, 100, 5, 0.5):
        s += " ".join(str(v) for _ in range(SUBBASINS)) + "\n"
    s += "0\nstorage.txt\n"
    return s


def snow_section(step):
    s = f"1\n{step}\n1\n1\n0\n0\n0.1\n0.5\n3\n2\n0.5\n0.01\n1\n3\n0.5\n0.9\n"
    for name, grid, stat in (("rain", 1, 1), ("snow", 1, 1), ("days", 1, 1), ("age", 1, 1),
                             ("albedo", 0, 1), ("outflow", 1, 1), ("melt", 1, 1),
                             ("solid", 1, 0), ("liquid", 1, 0)):
        if grid:
            s += f"{name}.asc\n0\n"
        if stat:
            s += f"{name}.stat 0\n"
    s += "total.stat 0\ntotal.asc\n0\n0\n"
    return s


ETP = ("1\n{step}\n2\n1 1 1 1 1 1 1 1 1 1 1 1\n"
       "0.22 0.22 0.22 0.29 0.29 0.28 0.26 0.25 0.23 0.22 0.22 0.22\n0.5\n"
       "etp.asc\n0\nnone 0\netr.asc\n0\nnone 0\nevap.asc\n0\nnone 0\nevar.asc\n0\nnone 0\n"
       "evrs.asc\n0\nnone 0\neip.asc\n0\nnone 0\nnone 0\n0.2 0.3 0.25 0.25\n"
       "0.072 -0.808 1.749 -0.239\n0.7 0.05\n1000\n5 6 7 8 9 10 10 9 8 7 6 5\n0.6 0.1\nnone 0\n")

INTERCEPTION = "1\n{step}\n1\ntf.asc\n0\nnone 0\nie.asc\n0\nnone 0\nis.asc\n0\nnone 0\n0.5\n0\n"

OFF = "0\n1440\n"


def control_file(days, parts, hourly=False):
    step = 60 if hourly else 1440
    meteo = ["temperature", "precipitation", "wind_speed"]
    if hourly:
        meteo += ["air_humidity", "global_radiation"]
    etp = ETP.format(step=step)
    if hourly:
        etp = etp.replace(f"1\n{step}\n2\n", f"1\n{step}\n1\n", 1)
    first = datetime.date(2020, 1, 1)
    last = first + datetime.timedelta(days=days - 1)
    start_hour = 1 if hourly else 24
    on = lambda p: p in parts
    grids = ["landuse.asc landuse fillcode=0 writecode=0",
             "albedo.asc albedo fillcode=0 readcode=0 defaultValue=0.2",
             "zones.asc zonegrid_soilmodel fillcode=0 writecode=0"]
    if on("soil"):
        grids += ["soil.asc soil_types fillcode=0 writecode=0",
                  "slope.asc slope_angle fillcode=0 readcode=0 defaultValue=0"]
    sections = [
        ("output_interval", "24\n0\n0\n0\nWriteAsciiGrids = 1\nWriteDoubleGrids = 0\n"
                            "DefaultOutputDirectory = output/\n"),
        ("output_list", "2\n1\n3\n"),
        ("coordinates", "49.6\n6.1\n15.0\n0\n"),
        ("meteo_data_count", f"{len(meteo)}\n"),
        ("meteo_names", "".join(m + "\n" for m in meteo)),
        ("model_time", f"{start_hour}\n{first.day}\n{first.month}\n{first.year}\n"
                       f"24\n{last.day}\n{last.month}\n{last.year}\n"),
        ("zone_grid", "zones.asc\n"),
        ("elevation_model", "dem.asc\n"),
        ("standard_grids", f"{len(grids)}\n" + "\n".join(grids) + "\n"),
        ("variable_grids", "0\n"),
        ("landuse_table",
         "1\n1 grassland 0.2 80 80 80 80 80 80 80 80 80 80 80 80 110 170 250 280 1 4 4 1 "
         "0.02 0.05 0.05 0.02 0.5 0.9 0.9 0.5 0.3 0.4 0.4 0.3 0.9 40\n"),
        ("soil_table",
         "1\n3 loam method = MultipleHorizons; {\n  layers = 4; thickness = 0.2; ksat = 1e-5; "
         "theta_sat = 0.45; theta_res = 0.05;\n  alpha = 2; Par_n = 2;\n}\n"),
        ("irrigation", OFF),
        ("region_transition_distance", "5000\n"),
        ("temperature", meteo_section(12, "temperature.txt", "temperature.asc", -60, 60, "-0.0065")),
        ("precipitation", meteo_section(1, "precipitation.txt", "precipitation.asc", 0, 500)),
        ("wind_speed", meteo_section(4, "wind_speed.txt", "wind_speed.asc", 0, 60)),
    ]
    if hourly:
        sections += [
            ("air_humidity", meteo_section(4, "air_humidity.txt", "air_humidity.asc", 0, 1)),
            ("global_radiation",
             meteo_section(4, "global_radiation.txt", "global_radiation.asc", 0, 2000)),
        ]
    sections += [
        ("radiation_correction", OFF),
        ("substance_transport", "0\n"),
        ("precipitation_correction", "0\n0.0\n1.0\n0.0\n1.0\n0.0\n"),
        ("RegionalSuperposition", OFF),
        ("evapotranspiration", etp if on("etp") else OFF),
        ("snow_model", snow_section(step) if on("snow") else OFF),
        ("interception_model", INTERCEPTION.format(step=step) if on("interception") else OFF),
        ("SiltingUpModel", OFF),
        ("unsatzon_model", soil_section(step) if on("soil") else OFF),
        ("SurfaceRoutingModel", OFF),
        ("groundwater_flow", OFF),
        ("routing_model", OFF),
        ("special_output", OFF),
    ]
    return "".join(f"[{name}]\n{body}\n" for name, body in sections)


def with_outputs(text):
    """The control file with every grid written each step under a dated name
    (write code 2) and every statistic written daily (statistic code 2001)."""
    text = re.sub(r"(\S+\.asc)\n0\n", r"\1\n2\n", text)
    return re.sub(r"(\S+\.stat) 0\n", r"\1 2001\n", text)


def write_hourly_stations(directory, pos, rows):
    """Hourly temperature with a season (coldest in January, snow in winter)
    and a daily cycle, rain from 6 to 11 o'clock on three days in four, and
    wind varying from day to day."""
    def temperature(k, i):
        day, hour = rows[k]
        season = -math.cos(2 * math.pi * (day.timetuple().tm_yday - 15) / 366)
        return 7.0 + 10.0 * season + 4.0 * math.sin(2 * math.pi * (hour - 9) / 24) + 0.3 * (i % 3)

    def rain(k, i):
        day, hour = rows[k]
        return 1.5 + 0.1 * i if (k // 24) % 4 != 3 and 6 <= hour <= 11 else 0.0

    write_stations(os.path.join(directory, "temperature.txt"),
                   "synthetic hourly temperature (deg C)", pos, rows, temperature)
    write_stations(os.path.join(directory, "precipitation.txt"),
                   "synthetic hourly precipitation (mm)", pos, rows, rain)
    write_stations(os.path.join(directory, "wind_speed.txt"), "synthetic hourly wind speed (m/s)",
                   pos, rows, lambda k, i: 2.0 + (k // 24 + i) % 4)

    def radiation(k, i):
        day, hour = rows[k]
        season = 0.6 - 0.4 * math.cos(2 * math.pi * (day.timetuple().tm_yday - 15) / 366)
        sun = math.sin(math.pi * (hour - 6) / 12) if 6 < hour < 18 else 0.0
        return 700.0 * season * sun * (0.5 if rain(k, i) > 0 else 1.0)

    write_stations(os.path.join(directory, "air_humidity.txt"),
                   "synthetic hourly relative humidity (1/1)", pos, rows,
                   lambda k, i: 0.95 if rain(k, i) > 0 else 0.7 - 0.15 * math.sin(
                       2 * math.pi * (rows[k][1] - 9) / 24))
    write_stations(os.path.join(directory, "global_radiation.txt"),
                   "synthetic hourly global radiation (Wh/m2)", pos, rows, radiation)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("dir")
    ap.add_argument("--cells", type=int, default=1000, help="cells per side")
    ap.add_argument("--days", type=int, default=10)
    ap.add_argument("--parts", default="meteo,etp,interception,snow,soil")
    ap.add_argument("--control-only", action="store_true",
                    help="write only the control file (grids and stations exist)")
    ap.add_argument("--hourly", action="store_true", help="hourly steps for --days days")
    ap.add_argument("--outputs", action="store_true",
                    help="write every grid each step and every statistic daily")
    a = ap.parse_args()
    n = a.cells
    parts = set(a.parts.split(","))
    os.makedirs(os.path.join(a.dir, "output"), exist_ok=True)
    name = "basin_" + a.parts.replace(",", "_") + ".ini"
    with open(os.path.join(a.dir, name), "w") as f:
        text = control_file(a.days, parts, a.hourly)
        f.write(with_outputs(text) if a.outputs else text)
    if a.control_only:
        return
    half = n // 2
    write_grid(os.path.join(a.dir, "dem.asc"), n, lambda r, c: f"{elevation(n, r, c):.1f}")
    write_grid(os.path.join(a.dir, "zones.asc"), n,
               lambda r, c: str(1 + (r >= half) * 2 + (c >= half)))
    write_grid(os.path.join(a.dir, "landuse.asc"), n, lambda r, c: "1")
    write_grid(os.path.join(a.dir, "soil.asc"), n, lambda r, c: "3")
    pos = stations(n)
    rows = station_rows(a.days, a.hourly)
    if a.hourly:
        write_hourly_stations(a.dir, pos, rows)
        return
    # temperature: from -4 deg C to +5 deg C over the run, warmer at lower stations
    write_stations(os.path.join(a.dir, "temperature.txt"), "synthetic daily temperature (deg C)",
                   pos, rows, lambda d, i: -4 + 9.0 * d / max(a.days, 1) + 0.3 * (i % 3))
    # precipitation: 8 mm on three days in four, varying over the stations
    write_stations(os.path.join(a.dir, "precipitation.txt"), "synthetic daily precipitation (mm)",
                   pos, rows, lambda d, i: 0.0 if d % 4 == 3 else 8.0 + i * 0.5)
    write_stations(os.path.join(a.dir, "wind_speed.txt"), "synthetic daily wind speed (m/s)",
                   pos, rows, lambda d, i: 2.0 + (d + i) % 4)


if __name__ == "__main__":
    main()
