"""What the benches that play films share: the films and hls.js put into a staged site, the
site's loopback addresses, the browsers' variants, and chromium --app started as every bench
starts it."""

import os
import pathlib
import shutil


def _link_or_copy(source, target):
    try:
        pathlib.Path(target).hardlink_to(source)
    except OSError:
        shutil.copy2(source, target)


def add_films(main, streams_dir, hls_dir):
    """Puts the films made by make_streams.sh under /streams and hls.js's dist under /hls.js
    of the site folder `main`, and the page's load beacon at /beacon.gif."""
    main = pathlib.Path(main)
    shutil.copyfile(main / "loaded.gif", main / "beacon.gif")
    shutil.rmtree(main / "streams", ignore_errors=True)
    shutil.copytree(streams_dir, main / "streams", copy_function=_link_or_copy)
    shutil.rmtree(main / "hls.js", ignore_errors=True)
    shutil.copytree(hls_dir, main / "hls.js")


def chromium_app(url, profile):
    """chromium --app on `url` in a fresh profile, the window as large as the program's, films
    allowed to start with their sound, nothing reached beyond the page."""
    argv = ["chromium", f"--app={url}", f"--user-data-dir={profile}", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--disable-gpu", "--password-store=basic", "--no-default-browser-check",
            "--autoplay-policy=no-user-gesture-required", "--window-size=715,540"]
    if os.geteuid() == 0:
        argv.append("--no-sandbox")
    return argv


def serve_on_loopback(harness):
    """Points the e2e harness at the site's addresses inside the bench's own network."""
    harness.SITE_BASE, harness.SECOND_SITE_BASE, harness.FORUM_PAGE_URL = (
        "http://127.0.0.1:18480", "http://127.0.0.2:18480", "http://127.0.0.3:18480/")


def add_variants(parser, variants, kinds, browsers):
    """Adds each --variant NAME=BROWSER:VAR=VALUE[,VAR=VALUE] to `kinds` ({name: (browser, its
    environment)}), `browsers` being those a variant may run; a malformed one is a usage error."""
    for variant in variants:
        name, _, rest = variant.partition("=")
        base, _, assignments = rest.partition(":")
        environment = dict(a.split("=", 1) for a in assignments.split(",") if "=" in a)
        if not name or name in kinds or base not in browsers or not environment:
            parser.error(f"--variant {variant}: NAME=BROWSER:VAR=VALUE[,VAR=VALUE], BROWSER of {', '.join(browsers)}")
        kinds[name] = (base, environment)
