# An independent websocket peer on python3-websockets, driven by the transport tests.
#   py_peer.py server [--no-compression]    echo server, prints "PORT n"
#   py_peer.py client <uri> <protocol>      sends one text, prints "OPEN ...", "ECHO text"
import asyncio
import sys

import websockets


async def echo(websocket, path=None):
    print("OPEN %s" % (websocket.subprotocol or "-"), flush=True)
    try:
        async for message in websocket:
            await websocket.send(message)
    except websockets.ConnectionClosed:
        pass
    print("CLOSE %s" % websocket.close_code, flush=True)


async def serve(compression):
    async with websockets.serve(echo, "127.0.0.1", 0, subprotocols=["ocpp2.0.1"], compression=compression) as server:
        port = next(iter(server.sockets)).getsockname()[1]
        print("PORT %d" % port, flush=True)
        await asyncio.Future()


async def client(uri, protocol):
    async with websockets.connect(uri, subprotocols=[protocol], compression=None) as ws:
        print("OPEN %s" % (ws.subprotocol or "-"), flush=True)
        await ws.send('[2,"7","Heartbeat",{}]')
        print("ECHO %s" % await ws.recv(), flush=True)


if __name__ == "__main__":
    if sys.argv[1] == "server":
        asyncio.run(serve(None if "--no-compression" in sys.argv else "deflate"))
    else:
        asyncio.run(client(sys.argv[2], sys.argv[3]))
