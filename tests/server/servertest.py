"""Shared fixture of the server's tests: a server in this process on free ports, its control channel, and
protocol clients that are closed after each test."""

import unittest

import clientcodec
from orvane_server.server import Config, Server


class ServerTestCase(unittest.TestCase):
    """Each test gets a fresh server over a private in-memory database."""

    server_options = {}

    def setUp(self):
        self.server = Server(Config(port=0, **self.server_options)).start()
        self.control = clientcodec.Control(self.server.control_port, self.server.token)
        self._clients = []

    def tearDown(self):
        for client in self._clients:
            client.close()
        self.control.close()
        self.server.stop()

    def client(self, login=True, number=0, **options):
        client = clientcodec.Client(self.server.port, number=number, **options)
        self._clients.append(client)
        if login:
            reply = client.login()
            self.assertTrue(reply.ok, reply.raw)
        return client

    def script(self, action, times=1, **match):
        reply = self.control("script", match=match, action=action, times=times)
        self.assertTrue(reply["ok"], reply)
        return reply["script"]
