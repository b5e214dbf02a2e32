// An independent JSON-RPC 2.0 server for the client tests: json-rpc-2.0 behind node's net
// module, one message per line. Prints "port N" once it listens on 127.0.0.1.
"use strict";
const net = require("net");
const { JSONRPCServer, JSONRPCErrorException } = require("json-rpc-2.0");

const server = new JSONRPCServer();
const tls = new Map();

server.addMethod("tlsConfiguration", (params) => {
  const text = JSON.stringify(params);
  if (tls.has(params.broker) && tls.get(params.broker) !== text) {
    throw new JSONRPCErrorException("Parameters Mismatch", -32002);
  }
  tls.set(params.broker, text);
  return {};
});
server.addMethod("subscribeTopic", (params, socket) => {
  setImmediate(() => {
    for (let i = 0; i < 2; i++) {
      socket.write(JSON.stringify({ jsonrpc: "2.0", method: "topicUpdated",
        params: { broker: params.broker, topic: params.topic, data: "update " + i } }) + "\n");
    }
  });
  return {};
});

const listener = net.createServer((socket) => {
  let buffer = "";
  socket.on("data", (chunk) => {
    buffer += chunk.toString("utf8");
    let newline;
    while ((newline = buffer.indexOf("\n")) >= 0) {
      const line = buffer.slice(0, newline);
      buffer = buffer.slice(newline + 1);
      let message;
      try {
        message = JSON.parse(line);
      } catch (e) {
        continue;
      }
      server.receive(message, socket).then((response) => {
        if (response) socket.write(JSON.stringify(response) + "\n");
      });
    }
  });
  socket.on("error", () => {});
});
listener.listen(0, "127.0.0.1", () => {
  console.log("port " + listener.address().port);
});
