#!/usr/bin/python3
"""Kelp's frame beside VTK's glyph mapper, and beside another Kelp build.

  /usr/bin/python3 bench/frame_vs_vtk.py BUILD_DIR BASELINE_BUILD_DIR [--out FILE.json]

Builds bench/frame.cpp of this tree against both build folders (each must
have been configured with the benchmarks on: the compile and link lines are
taken from its bench_frame target), runs them under one private X server at
1280 x 1024, and draws the very scenes the first one exports (positions,
colours, camera after the node update) with vtkGlyph3DMapper of ParaView's
bundled VTK, through the system Python. Prints every figure with its target,
the load average and the thread count.

ParaView (paraview, python3-paraview) is installed here when it is missing;
python3-vtk9 cannot be installed beside it.
"""
import argparse
import json
import os
import shlex
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FRAME_CPP = os.path.join(HERE, "frame.cpp")
SYSTEM_PYTHON = "/usr/bin/python3"
GLYPH_SCENES = ["spheres30k", "near100k", "octa1m"]


def have_vtk():
    probe = "import vtkmodules.vtkRenderingOpenGL2, vtkmodules.vtkRenderingCore, numpy"
    return subprocess.run([SYSTEM_PYTHON, "-c", probe], capture_output=True).returncode == 0


def install_vtk():
    if have_vtk():
        return
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    cmd = ["apt-get", "-o", "DPkg::Lock::Timeout=600", "install", "-y", "--no-install-recommends",
           "paraview", "python3-paraview"]
    if os.geteuid() != 0:
        cmd = ["sudo"] + cmd
    subprocess.run(cmd, env=env, check=True)
    if not have_vtk():
        sys.exit("ParaView's VTK does not import from " + SYSTEM_PYTHON)


def make_vars(path):
    out = {}
    with open(path) as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                key, value = line.split("=", 1)
                out[key.strip()] = value.strip()
    return out


def build_bench(build_dir, out_dir, name):
    """This tree's frame.cpp, compiled and linked as build_dir builds its own."""
    target = os.path.join(os.path.abspath(build_dir), "bench", "CMakeFiles", "bench_frame.dir")
    flags = make_vars(os.path.join(target, "flags.make"))
    with open(os.path.join(target, "link.txt")) as f:
        link = shlex.split(f.read())
    compiler = link[0]
    obj = os.path.join(out_dir, name + ".o")
    exe = os.path.join(out_dir, "bench_frame_" + name)
    # An older tree may warn where this one does not.
    cxx_flags = [x for x in shlex.split(flags.get("CXX_FLAGS", "")) if x != "-Werror"]
    compile_cmd = ([compiler] + shlex.split(flags.get("CXX_DEFINES", "")) + shlex.split(flags.get("CXX_INCLUDES", "")) +
                   cxx_flags + ["-c", FRAME_CPP, "-o", obj])
    subprocess.run(compile_cmd, check=True)
    link_cmd = []
    skip = False
    for i, arg in enumerate(link):
        if skip:
            skip = False
            continue
        if arg.endswith("frame.cpp.o"):
            link_cmd.append(obj)
        elif arg == "-o":
            link_cmd += ["-o", exe]
            skip = True
        else:
            link_cmd.append(arg)
    subprocess.run(link_cmd, check=True, cwd=os.path.join(os.path.abspath(build_dir), "bench"))
    return exe


def run_bench(exe, bench_filter, extra=()):
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as f:
        out = f.name
    cmd = [exe, "--benchmark_filter=" + bench_filter, "--benchmark_out=" + out, "--benchmark_out_format=json"]
    cmd += list(extra)
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out) as f:
        report = json.load(f)
    os.unlink(out)
    results = {}
    for b in report["benchmarks"]:
        if b.get("error_occurred"):
            sys.exit(exe + ": " + b.get("error_message", "failed"))
        name = b["name"].split("/")[0].replace("BM_", "")
        results[name] = {k: v for k, v in b.items() if k.endswith("_ms") or k in ("nodes", "standins", "culled")}
    return results


def vtk_frame(scene_json, frames):
    """Median ms of a VTK frame (render and finish) of an exported scene; runs in its own process."""
    import numpy as np
    from vtkmodules.util.numpy_support import numpy_to_vtk
    from vtkmodules.vtkCommonCore import VTK_UNSIGNED_CHAR, vtkPoints
    from vtkmodules.vtkCommonDataModel import vtkPolyData
    from vtkmodules.vtkCommonTransforms import vtkTransform
    from vtkmodules.vtkFiltersGeneral import vtkTransformPolyDataFilter
    from vtkmodules.vtkFiltersSources import vtkPlatonicSolidSource, vtkSphereSource
    from vtkmodules.vtkRenderingCore import vtkActor, vtkGlyph3DMapper, vtkRenderer, vtkRenderWindow
    import vtkmodules.vtkRenderingOpenGL2  # noqa: F401  (the GL back end)

    with open(scene_json) as f:
        meta = json.load(f)
    records = np.fromfile(scene_json[:-5] + ".bin", dtype=[("p", "<f4", (3,)), ("c", "u1", (4,))])
    points = vtkPoints()
    points.SetData(numpy_to_vtk(np.ascontiguousarray(records["p"]), deep=True))
    poly = vtkPolyData()
    poly.SetPoints(points)
    colours = numpy_to_vtk(np.ascontiguousarray(records["c"][:, :3]), deep=True, array_type=VTK_UNSIGNED_CHAR)
    colours.SetName("colours")
    poly.GetPointData().SetScalars(colours)

    # Kelp's shapes: a sphere of 24 slices and 12 stacks, an octahedron with
    # its corners at distance 1; both scaled by the node's scale.
    if meta["glyph"] == "sphere":
        source = vtkSphereSource()
        source.SetRadius(1.0)
        source.SetThetaResolution(24)
        source.SetPhiResolution(13)
    else:
        source = vtkPlatonicSolidSource()
        source.SetSolidTypeToOctahedron()
    source.Update()
    corners = source.GetOutput().GetPoints()
    reach = max(sum(c * c for c in corners.GetPoint(i)) ** 0.5 for i in range(corners.GetNumberOfPoints()))
    transform = vtkTransform()
    transform.Scale(*([meta["scale"] / reach] * 3))
    shaped = vtkTransformPolyDataFilter()
    shaped.SetTransform(transform)
    shaped.SetInputConnection(source.GetOutputPort())

    mapper = vtkGlyph3DMapper()
    mapper.SetInputData(poly)
    mapper.SetSourceConnection(shaped.GetOutputPort())
    mapper.ScalingOff()
    mapper.OrientOff()
    mapper.SetColorModeToDirectScalars()
    mapper.SetScalarModeToUsePointData()
    actor = vtkActor()
    actor.SetMapper(mapper)
    renderer = vtkRenderer()
    renderer.AddActor(actor)
    renderer.SetBackground(*meta["background"])
    window = vtkRenderWindow()
    window.SetSize(meta["width"], meta["height"])
    window.AddRenderer(renderer)
    camera = renderer.GetActiveCamera()
    p, d = meta["position"], meta["direction"]
    camera.SetPosition(*p)
    camera.SetFocalPoint(p[0] + d[0], p[1] + d[1], p[2] + d[2])
    camera.SetViewUp(*meta["up"])
    camera.SetViewAngle(meta["fov"])
    camera.SetClippingRange(meta["near"], meta["far"])
    for _ in range(3):
        window.Render()
    window.WaitForCompletion()
    times = []
    for _ in range(frames):
        t0 = time.perf_counter()
        window.Render()
        window.WaitForCompletion()
        times.append(1000.0 * (time.perf_counter() - t0))
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("baseline")
    parser.add_argument("--out", help="also write every figure to this JSON file")
    parser.add_argument("--frames", type=int, default=10, help="VTK frames per scene (median)")
    parser.add_argument("--rounds", type=int, default=3,
                        help="test scene runs of each build, taking turns at going first (median)")
    parser.add_argument("--vtk-scene", help=argparse.SUPPRESS)
    args = parser.parse_args()

    if args.vtk_scene:
        print(json.dumps({"ms": vtk_frame(args.vtk_scene, args.frames)}))
        return

    if not os.environ.get("DISPLAY"):
        install_vtk()
        xvfb = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -nolisten tcp -noreset"]
        os.execvp("xvfb-run", xvfb + [SYSTEM_PYTHON, os.path.abspath(__file__)] + sys.argv[1:])
    install_vtk()

    work = tempfile.mkdtemp(prefix="kelp-frame-vs-vtk-")
    load_before = os.getloadavg()
    kelp = build_bench(args.build, work, "build")
    old = build_bench(args.baseline, work, "baseline")

    # The scenes VTK draws are the ones this build exports.
    glyphs = run_bench(kelp, "Spheres30k|Near100k|Octa1M", ["--export-dir=" + work])
    # Today's and the baseline's test scene in turns: load changes touch both alike.
    test_new, test_old = [], []
    for turn in range(max(args.rounds, 1)):
        pair = [(kelp, test_new), (old, test_old)]
        if turn % 2:
            pair.reverse()
        for exe, into in pair:
            into.append(run_bench(exe, "TestScene")["TestScene"])
    vtk = {}
    for scene in GLYPH_SCENES:
        cmd = [SYSTEM_PYTHON, os.path.abspath(__file__), args.build, args.baseline, "--frames", str(args.frames),
               "--vtk-scene", os.path.join(work, scene + ".json")]
        vtk[scene] = json.loads(subprocess.run(cmd, check=True, capture_output=True, text=True).stdout)["ms"]
    load_after = os.getloadavg()

    def med(runs, key):
        return statistics.median(r[key] for r in runs)

    g = {"spheres30k": glyphs["Spheres30k"], "near100k": glyphs["Near100k"], "octa1m": glyphs["Octa1M"]}
    rows = []

    def row(what, value, ref, target=None, ref_name="VTK"):
        ratio = value / ref if ref else float("nan")
        verdict = "" if target is None else ("meets <= %.2f" % target if ratio <= target else "MISSES <= %.2f" % target)
        rows.append({"figure": what, "ms": value, "ref_ms": ref, "ratio": ratio, "target": target})
        print("%-46s %9.2f ms  %s %9.2f ms  %6.3f x  %s" % (what, value, ref_name, ref, ratio, verdict))

    print("Kelp %s against VTK 9.2 (vtkGlyph3DMapper) and %s, 1280 x 1024" % (args.build, args.baseline))
    row("30,000 spheres (shipped: cull + LOD)", g["spheres30k"]["lod_ms"], vtk["spheres30k"])
    row("100,000 near octahedra (shipped)", g["near100k"]["lod_ms"], vtk["near100k"], 0.7)
    row("100,000 near octahedra (cull + LOD off)", g["near100k"]["off_ms"], vtk["near100k"])
    row("1,000,000 octahedra, LOD off (culling on)", g["octa1m"]["cull_ms"], vtk["octa1m"], 0.8)
    row("1,000,000 octahedra, LOD and culling off", g["octa1m"]["off_ms"], vtk["octa1m"], 0.8)
    row("1,000,000 octahedra (shipped)", g["octa1m"]["lod_ms"], vtk["octa1m"])
    row("test scene frame, update + draw", med(test_new, "frame_ms"), med(test_old, "frame_ms"), 0.45, "old")
    row("test scene node update", med(test_new, "update_ms"), med(test_old, "update_ms"), None, "old")
    row("test scene draw (shipped)", med(test_new, "lod_ms"), med(test_old, "lod_ms"), None, "old")
    print("Culling and level of detail where they save nothing (median of alternating runs):")
    for scene in ("near100k", "spheres30k"):
        s = g[scene]
        print("  %-10s on %.2f ms, off %.2f ms: %.3f x (target <= 1.03); decisions %.2f ms = %.2f %% of the frame"
              " (target < 2 %%); culled %d, stand-ins %d" % (
                  scene, s["lod_ms"], s["off_ms"], s["lod_ms"] / s["off_ms"], s["decide_ms"],
                  100.0 * s["decide_ms"] / s["lod_ms"], s["culled"], s["standins"]))
    threads = os.environ.get("KELP_THREADS", "")
    print("load average %.2f %.2f %.2f before, %.2f %.2f %.2f after; %d cores%s" % (
        *load_before, *load_after, os.cpu_count(), (", KELP_THREADS=" + threads) if threads else
        ", Kelp threads: min(cores, 16) = %d" % min(os.cpu_count(), 16)))
    if args.out:
        with open(args.out, "w") as f:
            json.dump({"rows": rows, "kelp": g, "vtk": vtk, "test_new": test_new, "test_old": test_old,
                       "load_before": load_before, "load_after": load_after, "cores": os.cpu_count()}, f, indent=1)


if __name__ == "__main__":
    main()
