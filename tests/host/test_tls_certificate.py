"""The certificate that the service shows its clients, over the socket and with the command-line tool. The services do
not run here; tests/e2e/test_tls_certificate.py has them."""

import base64
import datetime
import json
import os
import pathlib
import plistlib
import re
import shutil
import stat
import subprocess

import pytest

from hosttools import Daemon, TerminalTool, buildDirectory, needsPlugin
from test_certificates import memory_of
from tlsmaterial import Authority, openssl

pytestmark = needsPlugin

DOMAINS = ["a.example.com", "b.example.com"]
FILE = "/private/etc/jabberd_notification/tls-certificate.pem"
PHRASE = "correct horse \u00fc battery"
OPTIONS = ("--service-manager", "none", "--idle-seconds", "0", "--network-quiet-seconds", "0")


@pytest.fixture(scope="module")
def authority(tmp_path_factory):
    return Authority(tmp_path_factory.mktemp("authority"))


@pytest.fixture(scope="module")
def pair(authority):
    return authority.issue("first", DOMAINS)


@pytest.fixture(scope="module")
def renewed(authority):
    return authority.issue("second", DOMAINS)


@pytest.fixture
def service(pluginRoot, makeDaemon):
    """A daemon with the real plug-in, set up for two domains."""
    withKeywarden(pluginRoot)
    daemon = makeDaemon(*OPTIONS, root=pluginRoot)
    daemon.tool("setup")
    daemon.tool("settings", "set", f"hosts=[{','.join(DOMAINS)}]")
    return daemon


def withKeywarden(root):
    """The program that settings with a key file ask for its pass phrase."""
    (root / "usr/sbin").mkdir(parents=True, exist_ok=True)
    (root / "usr/sbin/keywarden").symlink_to(buildDirectory() / "programs/keywarden")


def imported(service, *words, **keywords):
    return service.tool("--json", "tls-certificate", "import", *map(str, words), **keywords)


def importPair(service, pair, *words, **keywords):
    return imported(service, "--certificate", pair.certificate, "--key", pair.key, "--chain", pair.authority.chain, *words,
                    **keywords)


def post(service, **request):
    return service.post(request, path="/v1/tls-certificate")


def data(path):
    return {"$data": base64.b64encode(pathlib.Path(path).read_bytes()).decode()}


def configuration(service):
    directory = service.root / "etc/jabberd_notification"
    return {path.name: path.read_bytes() for path in directory.iterdir()}


def keyFile(service):
    return json.loads(service.tool("--json", "settings", "get", "sslKeyFile").stdout)["sslKeyFile"]


def ids(answer):
    return [finding["id"] for finding in answer["findings"]]


def test_before_setup_there_is_no_service_that_could_have_one(pluginRoot, makeDaemon, pair):
    daemon = makeDaemon(*OPTIONS, root=pluginRoot)
    for done in (daemon.tool("--json", "tls-certificate", "show"), importPair(daemon, pair)):
        assert (done.returncode, json.loads(done.stdout)["error"]) == (69, "not-set-up")


def test_without_one_that_is_shown(service):
    assert service.send("GET", "/v1/tls-certificate").json == {"file": "", "running": False, "served": []}
    done = service.tool("tls-certificate", "show")
    assert (done.returncode, done.stdout) == (0, "")
    assert "The service has no certificate" in done.stderr


def test_a_pair_with_its_chain_becomes_one_file_that_the_settings_name(service, pair):
    done = importPair(service, pair)
    answer = json.loads(done.stdout)
    assert done.returncode == 0
    assert (answer["file"], answer["changed"], answer["running"], answer["restarted"]) == (FILE, True, False, False)
    assert answer["certificate"]["sha256"] == pair.sha256
    assert answer["certificate"]["names"] == DOMAINS
    assert ids(answer) == ["incomplete-chain"]
    assert keyFile(service) == FILE
    file = service.root / FILE.lstrip("/")
    status = file.stat()
    assert (stat.S_IMODE(status.st_mode), status.st_uid, status.st_gid) == (0o640, 0, 84)
    # Certificate, chain, key: each in PEM, nothing else.
    heads = [line for line in file.read_text().splitlines() if line.startswith("-----BEGIN")]
    assert heads == ["-----BEGIN CERTIFICATE-----"] * 2 + ["-----BEGIN PRIVATE KEY-----"]
    assert file.read_text().startswith(pair.certificate.read_text().strip())
    assert openssl("pkey", "-in", file).stdout == openssl("pkey", "-in", pair.key).stdout
    c2s = (service.root / "etc/jabberd_notification/c2s.xml").read_text()
    assert c2s.count(f"pemfile='{FILE}'") == len(DOMAINS)
    shown = service.send("GET", "/v1/tls-certificate").json
    assert (shown["certificate"], shown["findings"]) == (answer["certificate"], answer["findings"])


def test_the_tool_tells_people_what_was_imported(service, pair):
    done = service.tool("tls-certificate", "import", "--certificate", str(pair.certificate), "--key", str(pair.key))
    assert done.returncode == 0
    assert done.stdout.splitlines()[:3] == ["subject: CN = a.example.com", "names: a.example.com, b.example.com",
                                            "issuer: CN = Test Intermediate"]
    assert "days left\n" in done.stdout and f"sha256: {pair.sha256}\n" in done.stdout
    assert "warning: The certificate of \"CN = Test Intermediate\"" in done.stderr
    assert "The service does not run; it shows this certificate from its start on." in done.stderr
    shown = service.tool("tls-certificate", "show")
    assert shown.stdout == f"file: {FILE}\n" + done.stdout
    assert "The service does not run." in shown.stderr


def test_the_same_again_changes_nothing(service, pair):
    importPair(service, pair)
    before = configuration(service)["tls-certificate.pem"]
    again = json.loads(importPair(service, pair).stdout)
    assert again["changed"] is False
    assert configuration(service)["tls-certificate.pem"] == before
    assert "tls-certificate.pem.bak" not in configuration(service)


def test_a_renewal_keeps_the_former_file_beside_it(service, pair, renewed):
    importPair(service, pair)
    before = configuration(service)["tls-certificate.pem"]
    assert json.loads(importPair(service, renewed).stdout)["certificate"]["sha256"] == renewed.sha256
    after = configuration(service)
    assert after["tls-certificate.pem.bak"] == before
    assert "tls-certificate.pem.tmp" not in after
    backup = service.root / "etc/jabberd_notification/tls-certificate.pem.bak"
    assert stat.S_IMODE(backup.stat().st_mode) == 0o640


def test_the_authorities_file_of_the_settings_stays(service, pair):
    service.tool("settings", "set", "sslKeyFile=/private/etc/old.pem", "sslCAFile=/private/etc/ca.pem")
    importPair(service, pair)
    settings = json.loads(service.tool("--json", "settings", "get", "sslKeyFile", "sslCAFile").stdout)
    assert settings == {"sslKeyFile": FILE, "sslCAFile": "/private/etc/ca.pem"}


@pytest.mark.parametrize("options", [(), ("-legacy",)], ids=["modern", "legacy"])
def test_pkcs12_is_opened_with_the_pass_phrase_of_standard_input(service, pair, options):
    file = pair.pkcs12(PHRASE, *options)
    done = imported(service, "--pkcs12", file, input=PHRASE + "\n")
    answer = json.loads(done.stdout)
    assert (done.returncode, answer["certificate"]["sha256"]) == (0, pair.sha256)
    assert ("old-ciphers" in ids(answer)) == bool(options)


def test_the_pass_phrase_can_be_in_a_file_or_at_a_descriptor(service, pair, tmp_path):
    sealed = pair.sealed(PHRASE)
    kept = tmp_path / "phrase"
    kept.write_text(PHRASE + "\nnot this\n")
    words = ("--certificate", pair.certificate, "--key", sealed)
    assert imported(service, *words, "--passphrase-file", kept).returncode == 0
    reading, writing = os.pipe()
    os.write(writing, PHRASE.encode() + b"\n")
    os.close(writing)
    done = subprocess.run([buildDirectory() / "bin/tessardctl", "--socket", service.socket, "tls-certificate", "import",
                           *words, "--passphrase-fd", str(reading)], pass_fds=[reading], capture_output=True, text=True)
    os.close(reading)
    assert done.returncode == 0, done.stderr
    # The file that the service gets has no pass phrase.
    assert b"ENCRYPTED" not in configuration(service)["tls-certificate.pem"]


def test_a_person_is_asked_for_the_pass_phrase_and_does_not_see_it(service, pair):
    tool = TerminalTool(service, "tls-certificate", "import", "--certificate", pair.certificate, "--key",
                        pair.sealed(PHRASE), whole=True)
    tool.awaitText(b"Pass phrase: ")
    tool.type(PHRASE.encode() + b"\n")
    assert tool.finish() == 0
    assert b"horse" not in tool.shown


def test_a_pass_phrase_that_is_missing_or_wrong_changes_nothing(service, pair, tmp_path):
    words = ("--certificate", pair.certificate, "--key", pair.sealed(PHRASE))
    before = configuration(service)
    wrong = tmp_path / "wrong"
    wrong.write_text("something else\n")
    for options, error, status in (((), "pass-phrase-needed", 65), (("--passphrase-file", wrong), "wrong-pass-phrase", 65),
                                   (("--passphrase-file", "/nowhere"), "no-pass-phrase", 66),
                                   (("--passphrase-fd", "99"), "no-pass-phrase", 66),
                                   (("--passphrase-fd", "x"), "no-pass-phrase", 66)):
        done = imported(service, *words, *options)
        assert (done.returncode, json.loads(done.stdout)["error"]) == (status, error), options
        assert "something else" not in done.stdout + done.stderr
    assert configuration(service) == before


def test_what_certbot_leaves_is_imported_by_its_directory(service, authority, pair, renewed):
    live = authority.certbot(pair)
    assert json.loads(imported(service, "--from-certbot", live).stdout)["certificate"]["sha256"] == pair.sha256
    assert len([line for line in configuration(service)["tls-certificate.pem"].splitlines() if b"BEGIN" in line]) == 3
    # A renewal links to new files.
    authority.certbot(renewed, live, version=2)
    assert json.loads(imported(service, "--from-certbot", f"{live}/").stdout)["certificate"]["sha256"] == renewed.sha256
    missing = imported(service, "--from-certbot", "nowhere.example.com")
    assert (missing.returncode, json.loads(missing.stdout)["error"]) == (66, "unusable-file")
    assert "/etc/letsencrypt/live/nowhere.example.com/fullchain.pem" in json.loads(missing.stdout)["message"]


def test_the_deploy_hook_imports_what_certbot_has_renewed(service, authority, pair, renewed, tmp_path):
    live = authority.certbot(pair, tmp_path / "letsencrypt/live/chat")
    (tmp_path / "tessardctl").write_text(
        f"#!/bin/sh\nexec {buildDirectory()}/bin/tessardctl --socket {service.socket} \"$@\"\n")
    (tmp_path / "tessardctl").chmod(0o755)
    hook = tmp_path / "tessard-deploy-hook"
    shutil.copy(pathlib.Path(__file__).parents[2] / "share/certbot-deploy-hook", hook)
    environment = {"PATH": f"{tmp_path}:{os.environ['PATH']}", "RENEWED_LINEAGE": str(live), "RENEWED_DOMAINS": " ".join(DOMAINS)}
    done = subprocess.run([hook], env=environment, capture_output=True, text=True)
    assert (done.returncode, keyFile(service)) == (0, FILE), done.stderr
    # Other certificates of the machine are none of its business.
    before = configuration(service)
    environment["RENEWED_LINEAGE"] = str(authority.certbot(renewed))
    hook.write_text(hook.read_text().replace("lineage=\n", f"lineage={live}\n", 1))
    assert subprocess.run([hook], env=environment, capture_output=True).returncode == 0
    assert configuration(service) == before
    environment["RENEWED_LINEAGE"] = str(live)
    (live / "privkey.pem").unlink()
    assert subprocess.run([hook], env=environment, capture_output=True).returncode == 66


def test_only_who_may_read_the_files_can_import_them(service, pair):
    # The tool reads them, not the daemon: somebody else's key is nobody's way in.
    done = service.tool("tls-certificate", "import", "--certificate", str(pair.certificate), "--key", str(pair.key),
                        user=65534, groups=(60,))
    assert done.returncode == 66
    assert "tls-certificate.pem" not in configuration(service)


def test_a_check_changes_nothing_and_tells_all_the_same(service, pair, authority):
    before = configuration(service)
    done = importPair(service, pair, "--check")
    assert (done.returncode, ids(json.loads(done.stdout))) == (0, ["incomplete-chain"])
    other = authority.issue("other", ["c.example.com"])
    done = importPair(service, other, "--check")
    assert (done.returncode, json.loads(done.stdout)["error"]) == (65, "name-missing")
    assert configuration(service) == before
    # Nothing is changed, and so nothing is audited.
    assert '"tls-certificate"' not in service.end()[1]


def test_what_would_not_work_is_refused_and_nothing_is_changed(service, authority, pair, renewed, tmp_path):
    importPair(service, pair)
    before = configuration(service)
    garbage = tmp_path / "garbage"
    garbage.write_bytes(os.urandom(600_000))
    for words, error in (
            (("--certificate", pair.certificate, "--key", renewed.key), "key-mismatch"),
            (("--certificate", pair.certificate), "no-key"),
            (("--certificate", authority.chain, "--key", pair.key), "no-server-certificate"),
            (("--certificate", pair.key), "no-certificate"),
            (("--certificate", garbage, "--key", pair.key), "malformed"),
            (("--certificate", pair.certificate, "--key", garbage), "malformed"),
            (("--pkcs12", "/dev/null"), "no-certificate"),
            (("--certificate", authority.issue("gone", DOMAINS, days=-1).certificate, "--key", authority.directory / "gone.key"),
             "expired"),
            (("--certificate", authority.issue("short", DOMAINS, algorithm=("RSA", "rsa_keygen_bits:1024")).certificate, "--key",
              authority.directory / "short.key"), "weak-key")):
        done = imported(service, *words)
        answer = json.loads(done.stdout)
        assert (done.returncode, answer["error"]) == (65, error), words
        assert error in ids(answer)
        assert configuration(service) == before
    assert keyFile(service) == FILE


def test_an_error_is_told_with_what_to_do_about_it(service, pair, renewed):
    done = service.tool("tls-certificate", "import", "--certificate", str(pair.certificate), "--key", str(renewed.key))
    assert (done.returncode, done.stdout) == (65, "")
    assert done.stderr == ('error: The private key does not belong to the certificate of "CN = a.example.com". Give the key '
                           'that the certificate was requested with.\nNothing is changed.\n')


def test_a_domain_that_is_not_named_can_be_forced_and_an_expired_certificate_cannot(service, authority):
    one = authority.issue("one", DOMAINS[:1])
    refused = importPair(service, one)
    answer = json.loads(refused.stdout)
    assert (refused.returncode, answer["error"], answer["mayBeForced"]) == (65, "name-missing", True)
    assert answer["findings"][0]["domain"] == "b.example.com"
    told = service.tool("tls-certificate", "import", "--certificate", str(one.certificate), "--key", str(one.key))
    assert "--force takes it all the same" in told.stderr
    forced = importPair(service, one, "--force")
    assert (forced.returncode, json.loads(forced.stdout)["changed"]) == (0, True)
    gone = importPair(service, authority.issue("past", DOMAINS[:1], days=-1), "--force")
    assert (gone.returncode, json.loads(gone.stdout)["error"]) == (65, "expired")


def test_one_that_ends_soon_is_taken_and_that_is_told(service, authority):
    done = importPair(service, authority.issue("soon", DOMAINS, days=29))
    assert done.returncode == 0 and "ends-soon" in ids(json.loads(done.stdout))
    shown = service.tool("tls-certificate", "show")
    assert re.search("^warning: The certificate expires in 2[89] days, on ", shown.stderr, re.MULTILINE)


@pytest.mark.parametrize("request_", [{"certificate": 1}, {"key": ["x"]}, {"chain": True}, {"certificate": "x", "passPhrase": 1}],
                         ids=str)
def test_entries_of_other_kinds_are_refused(service, request_):
    answer = post(service, **request_)
    assert (answer.status, answer.error) == (400, "invalid-request")


def test_a_request_may_bring_texts_bytes_and_property_lists(service, pair):
    texts = post(service, certificate=pair.certificate.read_text(), key=pair.key.read_text(), check=True)
    assert (texts.status, texts.json["certificate"]["sha256"]) == (200, pair.sha256)
    content = plistlib.dumps({"certificate": pair.certificate.read_bytes(), "key": pair.key.read_bytes(), "check": True})
    answer = service.post(content, path="/v1/tls-certificate", Content_Type="application/x-plist")
    assert answer.plist["certificate"]["sha256"] == pair.sha256
    logged = service.send("POST", "/v1/tls-certificate?with=log",
                          json.dumps({"certificate": data(pair.certificate), "key": data(pair.key)}), Content_Type="application/json")
    assert logged.json["answer"]["changed"] is True and isinstance(logged.json["log"], list)
    assert service.send("PUT", "/v1/tls-certificate").status == 405


def test_the_import_is_audited_by_its_fingerprint_and_no_secret_is_logged(service, pair):
    key = "".join(pair.key.read_text().splitlines()[1:-1])
    post(service, certificate=pair.certificate.read_text(), key=pair.sealed(PHRASE).read_text(), passPhrase=PHRASE)
    post(service, certificate=pair.key.read_text(), key="x", passPhrase=PHRASE)
    said = service.end()[1]
    lines = [json.loads(line.partition("audit: ")[2]) for line in said.splitlines() if '"tls-certificate"' in line]
    assert [(line["command"], line["request"].get("sha256"), line["result"]) for line in lines] == [
        ("import", pair.sha256, "done"), ("import", None, "malformed")]
    assert PHRASE not in said and key[:40] not in said and "PRIVATE" not in said


def test_the_pass_phrase_and_the_key_do_not_stay_in_the_daemons_memory(service, pair):
    if buildDirectory().name in ("asan", "tsan"):
        pytest.skip("the sanitizers keep what is given back")
    mark = "Zebra crossing 8 of the long pass phrase"
    phrase = "P" * 40 + mark + "Q" * 40
    key = openssl("pkcs8", "-topk8", "-in", pair.key, "-passout", "stdin", input=phrase.encode()).stdout.decode()
    for wrong, status in (("", 200), ("x", 400)):
        assert post(service, certificate=pair.certificate.read_text(), key=key, passPhrase=wrong + phrase).status == status
    # In PEM, as it stands in the file, and its number as such.
    line = pair.key.read_text().splitlines()[2]
    number = openssl("ec", "-in", pair.key, "-noout", "-text").stdout.decode().partition("priv:")[2].partition("pub:")[0]
    needles = [mark.encode(), line.encode(), bytes.fromhex(re.sub(r"[\s:]", "", number))[-24:]]
    pieces = list(memory_of(service.process.pid))
    assert sum(map(len, pieces)) > 1_000_000
    assert not [needle for needle in needles for piece in pieces if needle in piece]


@pytest.mark.parametrize("words", [("tls-certificate",), ("tls-certificate", "list"), ("tls-certificate", "show", "x"),
                                   ("tls-certificate", "import"), ("tls-certificate", "import", "x"),
                                   ("tls-certificate", "import", "--certificate", "x", "--pkcs12", "y"),
                                   ("tls-certificate", "import", "--pkcs12", "x", "--key", "y"),
                                   ("tls-certificate", "import", "--from-certbot", "x", "--chain", "y"),
                                   ("tls-certificate", "import", "--pkcs12", "x", "--passphrase-fd", "3", "--passphrase-file", "y"),
                                   ("tls-certificate", "show", "--check"), ("state", "--force"), ("certificate", "list", "--key", "x")],
                         ids=" ".join)
def test_wrong_usage_is_refused(daemon, words):
    assert daemon.tool(*words).returncode == 64


# A file system of its own for a daemon: what the test does with its root, it does below /proc/PID/root.
_SMALL_DISK = """
small=$1 root=$2; shift 2
# Room for the plug-in, which is large in a build for the sanitizers.
mount -t tmpfs -o "size=$(($(du -sm "$root" | cut -f1) + 8))m,mode=755" tmpfs "$small" && cp -a "$root/." "$small" && mount --move "$small" "$root" && exec "$@"
"""


@pytest.mark.skipif(os.geteuid() != 0, reason="mounting needs root")
def test_on_a_full_disk_nothing_is_changed(pluginRoot, tmp_path, pair, renewed):
    withKeywarden(pluginRoot)
    prefix = ("unshare", "--mount", "--propagation", "private", "sh", "-c", _SMALL_DISK, "sh", str(tmp_path), str(pluginRoot))
    daemon = Daemon(pluginRoot, *OPTIONS, prefix=prefix)
    try:
        daemon.awaitReady()
        inside = pathlib.Path(f"/proc/{daemon.process.pid}/root{pluginRoot}")
        daemon.socket, daemon.root = inside / "run/tessardd/tessardd.sock", inside
        daemon.tool("setup")
        daemon.tool("settings", "set", f"hosts=[{','.join(DOMAINS)}]")
        assert importPair(daemon, pair).returncode == 0
        before = configuration(daemon)
        with open(inside / "ballast", "wb", buffering=0) as ballast:
            with pytest.raises(OSError):
                while True:
                    ballast.write(b"x" * (1 << 12))
        done = importPair(daemon, renewed)
        answer = json.loads(done.stdout)
        assert (done.returncode, answer["error"]) == (73, "cannot-write")
        assert "No space left on device" in answer["message"] and "Nothing is changed." in answer["message"]
        assert configuration(daemon) == before
        (inside / "ballast").unlink()
        assert importPair(daemon, renewed).returncode == 0
    finally:
        daemon.end()


def test_every_finding_is_in_the_administrators_page():
    project = pathlib.Path(__file__).parents[2]
    sources = "".join(path.read_text() for path in sorted((project / "platform/certificates").glob("*.cpp")))
    found = set(re.findall(r'(?:tell\(|push_back\(\s*\{)\s*"([a-z-]+)"', sources))
    rows = [line.split("|")[1] for line in (project / "docs/certificates.md").read_text().splitlines() if line.startswith("| `")]
    assert sorted(name for row in rows for name in re.findall(r"`([^`]+)`", row)) == sorted(found)


# --- until when -----------------------------------------------------------------------------------------------------------


def expiry(service):
    return service.health().get("tlsCertificate")


def test_health_and_state_say_nothing_where_there_is_no_certificate(service):
    assert expiry(service) is None
    assert service.tool("state").stderr == ""
    assert "tlsCertificate" not in json.loads(service.tool("--json", "state").stdout)


def test_health_and_state_tell_until_when_the_certificate_is_good(service, authority, pair):
    importPair(service, pair)
    known = expiry(service)
    assert (known["state"], known["file"], known["sha256"]) == ("valid", FILE, pair.sha256)
    assert known["daysLeft"] in (89, 90)
    assert json.loads(service.tool("--json", "state").stdout)["tlsCertificate"] == known
    assert service.tool("state").stderr == ""
    assert "tlsCertificate: {" in service.tool("state", "--details").stdout
    # The next one is seen at once.
    importPair(service, authority.issue("ends", DOMAINS, days=20))
    assert (expiry(service)["state"], expiry(service)["daysLeft"] in (19, 20)) == ("ends-soon", True)
    done = service.tool("state")
    assert (done.returncode, done.stdout) == (0, "state: STOPPED\n")
    assert re.search(r"^warning: The certificate of the service expires in (19|20) days\. See tessardctl tls-certificate show\.$",
                     done.stderr, re.MULTILINE)


def test_one_that_was_put_there_by_hand_is_told_as_it_is(service, authority, pair):
    importPair(service, pair)
    assert expiry(service)["state"] == "valid"
    file = service.root / FILE.lstrip("/")
    for content, state, said in ((authority.issue("over", DOMAINS, days=-1).certificate.read_text(), "expired", "has expired"),
                                 ("nothing\n", "unreadable", "cannot be read")):
        file.write_text(content)
        assert expiry(service)["state"] == state
        done = service.tool("state")
        assert (done.returncode, f"error: The certificate of the service {said}" in done.stderr) == (0, True)
    file.unlink()
    assert expiry(service) == {"file": FILE, "state": "unreadable"}
    service.tool("settings", "set", "sslKeyFile=")
    assert expiry(service) is None


def test_metrics_tell_when_it_ends(service, pair):
    importPair(service, pair)
    [line] = [line for line in service.tool("metrics").stdout.splitlines()
              if line.startswith("tessard_certificate_end_time_seconds{") and "CN = a.example.com" in line]
    end = openssl("x509", "-in", pair.certificate, "-noout", "-enddate", "-dateopt", "iso_8601").stdout.decode().strip()
    moment = datetime.datetime.fromisoformat(end.partition("=")[2].replace("Z", "+00:00"))
    assert f'place="{FILE}"' in line and float(line.split()[-1]) == moment.timestamp()
