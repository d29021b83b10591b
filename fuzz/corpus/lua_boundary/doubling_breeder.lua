--lua
hooks.Update = function(self) self.gameObject:AddComponent('Fuzz.Actor') end
P[1] = E.GameObject.Create('a')
P[1]:AddComponent('Fuzz.Actor')
--frame
--frame
--frame
--frame
--frame
--frame
--frame
--frame
--frame
--frame
--frame
--frame
