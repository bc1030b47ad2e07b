"""The fleet test's receiver: Alertmanager's webhook, recorded.

    python3 fleet_receiver.py ADDRESS PORT FILE

Each alert of each notification POSTed to it becomes one line of FILE,
written when the notification arrives:
    SECONDS STATUS ALERTNAME INSTANCE PIN
(SECONDS since the epoch, on this machine's clock; PIN '-' for an alert
with none). Anything it cannot read is a line 'SECONDS unreadable' and a
400, so that the test sees it.
"""
import http.server
import json
import sys
import time


class Receiver(http.server.BaseHTTPRequestHandler):
    def do_POST(self):  # noqa: N802 (the server's own name)
        now = time.time()
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        lines = []
        try:
            for alert in json.loads(body)["alerts"]:
                labels = alert["labels"]
                lines.append("%.3f %s %s %s %s" % (
                    now, alert["status"], labels.get("alertname", "-"),
                    labels.get("instance", "-"), labels.get("pin", "-")))
            status = 200
        except (ValueError, KeyError, TypeError):
            lines, status = ["%.3f unreadable" % now], 400
        with open(sys.argv[3], "a", encoding="utf-8") as out:
            out.write("".join(line + "\n" for line in lines))
        self.send_response(status)
        self.end_headers()

    def log_message(self, *args):
        pass


http.server.ThreadingHTTPServer((sys.argv[1], int(sys.argv[2])), Receiver).serve_forever()
